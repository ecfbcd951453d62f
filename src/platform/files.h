// Plain file-system operations, with errors that name the operation and the path
// ("open /x/launcher.json: no such file or directory"). A failed operation changes nothing, except
// that MakeDirs may leave the parents it created. Safe from several threads.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/file_handle.h"
#include "platform/file_io.h"
#include "platform/file_mode.h"

namespace talmora::platform {

// The error of an open for writing that found a symbolic link where a file belongs.
extern const Error kLinkRefused;
// The error of an open that found a FIFO, a socket, a device or (where a file was asked for) a
// folder under the name.
extern const Error kNotRegular;

// Opens `path` as `how` says; the file is never inherited by a program this one starts. An open
// that may write (kWrite, kCreate or kTruncate) never follows a final symbolic link: whoever can
// write into one of our directories could otherwise point our writes at any file of the user. Such
// a link fails with an error that is kLinkRefused and names the path; the link and its target stay
// as they were. Only regular files and directories are opened, and the open never waits: a FIFO, a
// socket or a device under the name (put there by a user or another program) fails at once with
// "open PATH: not a regular file" (kNotRegular) instead of hanging the program until someone
// writes or reads.
Result<FileHandle> OpenFile(const std::string& path, Open how, Permissions mode = 0);

// Opens an existing file of ours for reading as the launcher opens its own files: without
// waiting (a FIFO under the name never blocks), without following a final link ("open PATH: is
// a symbolic link", kLinkRefused), and only when it is a regular file ("open PATH: not a regular
// file", kNotRegular).
Result<FileHandle> OpenRegular(const std::string& path);
// The whole content of such a file when it holds at most `limit` bytes. A larger one fails with
// `too_large` and is never read whole: a damaged disk can show a file of any size.
Result<std::string> ReadRegularFile(const std::string& path, int64_t limit, const Error& too_large);

// Opens `path`, an absolute path below the directory `root`, following no symbolic link below
// `root`: each directory on the way and the last component are opened without following links,
// and a link anywhere fails with an error that is kLinkRefused and names it. `root` itself is the
// user's choice and may be reached through links. "." and ".." components are refused.
Result<FileHandle> OpenBeneath(const std::string& root, const std::string& path, Open how);

// Whether anything, a link included, has the name `path` (a final link is not followed).
bool Exists(const std::string& path);
// Whether `path` itself is a symbolic link.
bool IsSymlink(const std::string& path);

// Renames `from` onto `to`, replacing a file there (a link there is replaced, not followed);
// nothing is flushed to the disk. Error: "rename FROM to TO: ...".
Status RenameFile(const std::string& from, const std::string& to);

// Removes the directory entry `path` itself (a link, never what it points to). An entry that is
// already gone is success.
Status RemoveFile(const std::string& path);

// The whole content of a file (opened by OpenFile: a FIFO under the name fails at once).
Result<std::string> ReadFile(const std::string& path);

// Creates `path` and every missing parent with `mode`; an existing directory is success. Links
// on the way are followed: the path is the user's choice.
Status MakeDirs(const std::string& path, Permissions mode);

// Creates the directory `path`: true when it is new, false when something was there already.
Result<bool> MakeNewDir(const std::string& path, Permissions mode);

// Creates one directory of ours, `path`, inside an existing directory, or accepts the one that
// is there. Anything else in its place fails naming the path, above all a symbolic link, which
// would send everything written below it elsewhere.
Status MakeOwnDir(const std::string& path, Permissions mode);

// Whether someone other than this user could change what is in the directory `path`: it is
// writable by its group or by others, or belongs to another user (root aside).
Result<bool> OthersCanChange(const std::string& path);

// `path` made absolute against the current working directory, and cleaned.
Result<std::string> AbsolutePath(const std::string& path);

// The path of the running executable.
Result<std::string> ExecutablePath();

}  // namespace talmora::platform
