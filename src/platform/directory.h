// A folder opened once, with a link in its place refused: every name below is looked up in that
// folder, so nothing is read, written or removed anywhere else, whatever is renamed meanwhile.
// Nothing is flushed to the disk unless asked: folders of files that are cheap to lose (caches)
// never ask, and a writer that must survive a crash calls Sync on the file and on the folder.
// Errors are the system's, naming the operation and the path; a name is one component, and
// anything else ("..", "a/b") fails with EINVAL. One thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "platform/file_handle.h"
#include "platform/file_mode.h"

namespace talmora::platform {

class Directory {
 public:
  // What a name is; a link counts as what it is, not as what it points to.
  enum class Kind { kFile, kDirectory, kLink, kOther };
  struct Entry {
    std::string name;
    Kind kind = Kind::kOther;
    int64_t modified_ns = 0;
  };
  // Whether a link in the folder's own place is followed (a path the user chose) or refused.
  enum class Link { kRefuse, kFollow };

  // Fails on anything that is not a folder, and on a link unless `link` follows it.
  static Result<Directory> Open(const std::string& path, Link link = Link::kRefuse);
  // The folder `name` inside this one; a link there fails with an error that is kLinkRefused.
  Result<Directory> Child(const std::string& name) const;
  // Makes the folder `name`: true when it is new, false when something has the name already.
  Result<bool> MakeDir(const std::string& name, Permissions mode) const;

  // The names of every entry but "." and "..", in the order the system gives them.
  Result<std::vector<std::string>> Names() const;
  // Every entry as Names gives it, with its kind; one that disappears while listed is left out.
  Result<std::vector<Entry>> List() const;
  // The entry `name` itself (a link is not followed).
  Result<Entry> Stat(const std::string& name) const;

  // Opens the regular file `name` for reading, never waiting: a link fails with an error that is
  // kLinkRefused, and a FIFO, a folder or a device with one that is kNotRegular.
  Result<FileHandle> OpenRegular(const std::string& name) const;
  // Creates `name` for writing (an existing name, a link included, fails) with `mode`.
  Result<FileHandle> CreateNew(const std::string& name, Permissions mode) const;
  // A new file (an existing name fails) with exactly `data`; a failed write removes it again.
  Status WriteNew(const std::string& name, std::string_view data, Permissions mode) const;
  // Replaces `to` (a link there is replaced, not followed).
  Status Rename(const std::string& from, const std::string& to) const;
  // A file or link; one already gone is no error.
  Status Remove(const std::string& name) const;
  // The empty folder `name`; one already gone is no error. A link there is not removed.
  Status RemoveDir(const std::string& name) const;
  // Makes the folder's entries durable: a name created, renamed or removed in it is on the disk
  // only once the folder itself is flushed.
  Status Sync() const;

  const std::string& path() const { return path_; }

 private:
  Directory(FileHandle fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
  std::string Shown(const std::string& name) const;

  FileHandle fd_;
  std::string path_;
};

}  // namespace talmora::platform
