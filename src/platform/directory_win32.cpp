/*
 * Gives the folder operations on Windows, where the calls used here take full paths rather than a
 * handle and a name. Inside checks the name, asks the system where the open folder is at that
 * moment and appends the name; the operations then work on that path. The stored path_ is used for
 * messages and not for lookups, so errors from the full path are worded again with Shown. List is
 * built from Names and Stat, and WriteNew from CreateNew and Remove.
 */
#include <windows.h>

#include <cerrno>

#include "base/path.h"
#include "platform/directory.h"
#include "platform/file_io.h"
#include "platform/files.h"
#include "platform/win32_edge.h"

namespace talmora::platform {
namespace {

// A name is one component. Besides a separator or NUL, the system would read a colon as a second
// stream of the file, "*" and "?" as patterns, and drop a final dot or space (so "a." is "a").
bool SingleName(const std::string& name) {
  // The length 6 counts the five visible characters and the NUL, which would otherwise end the
  // set. So "a:b", "a*" and "a." are all refused.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\:*?\0", 6)) == std::string::npos &&
         !name.ends_with('.') && !name.ends_with(' ');
}

Error InvalidName(const std::string& operation, const std::string& shown) {
  return Error::System(EINVAL, operation + " " + shown);
}

Error LinkHere(const std::string& shown) {
  return Error::Wrap("open " + shown + ": is a symbolic link", kLinkRefused);
}

int64_t NanosecondsOf(FILETIME time) {
  return static_cast<int64_t>((uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime) * 100;
}

// Where the open folder is now, wherever it has been moved since it was opened: names below it
// are looked up there, as openat does with a descriptor.
Result<std::wstring> WhereNow(HANDLE folder, const std::string& shown) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    // The result's meaning depends on the buffer: when the path fits, its length without the NUL;
    // when not, the size needed with it. For a path of 300 characters the first call, with 260,
    // returns 301; the buffer grows to 302, the second call returns 300, and the string is cut to
    // that. The loop also covers a folder moved to a longer path between two calls.
    const DWORD length =
        ::GetFinalPathNameByHandleW(folder, path.data(), static_cast<DWORD>(path.size()), 0);
    if (length == 0) return Fail(win32::LastError("open " + shown));
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(length + 1);
  }
}

}  // namespace

Result<Directory> Directory::Open(const std::string& path, Link link) {
  auto file =
      OpenFile(path, link == Link::kRefuse ? Open::kRead | Open::kDirectory | Open::kNoFollow
                                           : Open::kRead | Open::kDirectory);
  if (!file) return Fail(file.error());
  return Directory(std::move(*file), path);
}

std::string Directory::Shown(const std::string& name) const { return path::Join(path_, name); }

namespace {

// The full name of `name` in the folder `folder`, or the error of `operation`.
Result<std::string> Inside(HANDLE folder, const std::string& name, const std::string& operation,
                           const std::string& shown) {
  // Checked before the name is joined to the path, where a separator or ".." in it could lead out
  // of the folder.
  if (!SingleName(name)) return Fail(InvalidName(operation, shown));
  auto where = WhereNow(folder, shown);
  if (!where) return Fail(where.error());
  return win32::Narrow(*where) + "\\" + name;
}

}  // namespace

Result<Directory> Directory::Child(const std::string& name) const {
  auto inside = Inside(fd_.native(), name, "open", Shown(name));
  if (!inside) return Fail(inside.error());
  auto file = OpenFile(*inside, Open::kRead | Open::kDirectory | Open::kNoFollow);
  if (!file) {
    if (Is(file.error(), kLinkRefused)) return Fail(LinkHere(Shown(name)));
    // The code is kept but the text replaced: OpenFile was given the resolved path, while callers
    // expect the one they opened the folder by.
    if (const int code = file.error().system_code(); code != 0) {
      return Fail(Error::System(code, "open " + Shown(name)));
    }
    return Fail(file.error());
  }
  return Directory(std::move(*file), Shown(name));
}

Result<bool> Directory::MakeDir(const std::string& name, Permissions) const {
  auto inside = Inside(fd_.native(), name, "mkdir", Shown(name));
  if (!inside) return Fail(inside.error());
  auto wide = win32::Wide(*inside);
  if (!wide) return Fail(InvalidName("mkdir", Shown(name)));
  // No security descriptor is passed, so the new folder takes the default one, with what it
  // inherits from its parent; the permissions argument has no effect here.
  if (::CreateDirectoryW(wide->c_str(), nullptr)) return true;
  const DWORD error = ::GetLastError();
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return false;
  return Fail(win32::SystemError(error, "mkdir " + Shown(name)));
}

Result<std::vector<std::string>> Directory::Names() const {
  auto where = WhereNow(fd_.native(), path_);
  if (!where) return Fail(where.error());
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileExW((*where + L"\\*").c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return Fail(win32::LastError("list " + path_));
  std::vector<std::string> names;
  // The search call has already delivered the first entry, so it is handled before the next is
  // asked for.
  do {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(win32::Narrow(name));
  } while (::FindNextFileW(search, &found));
  // Read before FindClose, which may overwrite it. The loop also stops on a real error, and only
  // ERROR_NO_MORE_FILES means that the list is complete.
  const DWORD error = ::GetLastError();
  ::FindClose(search);
  if (error != ERROR_NO_MORE_FILES) return Fail(win32::SystemError(error, "list " + path_));
  return names;
}

Result<std::vector<Directory::Entry>> Directory::List() const {
  auto names = Names();
  if (!names) return Fail(names.error());
  std::vector<Entry> entries;
  for (const auto& name : *names) {
    // An entry whose Stat fails is left out. That includes a name SingleName refuses, such as one
    // ending in a dot, so Names may return more than List.
    if (auto entry = Stat(name)) entries.push_back(std::move(*entry));
  }
  return entries;
}

Result<Directory::Entry> Directory::Stat(const std::string& name) const {
  auto inside = Inside(fd_.native(), name, "stat", Shown(name));
  if (!inside) return Fail(inside.error());
  auto wide = win32::Wide(*inside);
  if (!wide) return Fail(InvalidName("stat", Shown(name)));
  // The directory entry itself, with its reparse tag, without opening what it names.
  WIN32_FIND_DATAW found{};
  // The search takes a pattern, but SingleName has already refused "*" and "?", so the name stands
  // for itself.
  HANDLE search =
      ::FindFirstFileExW(wide->c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return Fail(win32::LastError("stat " + Shown(name)));
  ::FindClose(search);
  Kind kind = Kind::kFile;
  // dwReserved0 holds a reparse tag only when the attribute is set, so the attribute is tested
  // first. Links come before folders because a link to a folder carries the directory attribute
  // too. A reparse point that is no link falls through and counts as the file or folder it is.
  if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
      win32::IsLinkTag(found.dwReserved0)) {
    kind = Kind::kLink;
  } else if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    kind = Kind::kDirectory;
  } else if ((found.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) {
    kind = Kind::kOther;
  }
  return Entry{name, kind, NanosecondsOf(found.ftLastWriteTime)};
}

Result<FileHandle> Directory::OpenRegular(const std::string& name) const {
  auto inside = Inside(fd_.native(), name, "open", Shown(name));
  if (!inside) return Fail(inside.error());
  auto file = OpenFile(*inside, Open::kRead | Open::kNoFollow | Open::kNoWait);
  if (!file) {
    // The two errors callers may test for are rebuilt around the same constants, so Is still
    // recognises them; then come plain system codes, and anything else passes unchanged.
    if (Is(file.error(), kLinkRefused)) return Fail(LinkHere(Shown(name)));
    if (Is(file.error(), kNotRegular)) {
      return Fail(Error::Wrap("open " + Shown(name) + ": " + kNotRegular.message(), kNotRegular));
    }
    if (const int code = file.error().system_code(); code != 0) {
      return Fail(Error::System(code, "open " + Shown(name)));
    }
    return Fail(file.error());
  }
  // The type is read from the open handle, so it belongs to the file that is returned, whatever
  // the name stands for by then.
  auto info = platform::Stat(file->get(), Shown(name));
  if (!info) return Fail(info.error());
  if (!info->regular) {
    return Fail(Error::Wrap("open " + Shown(name) + ": " + kNotRegular.message(), kNotRegular));
  }
  return file;
}

Result<FileHandle> Directory::CreateNew(const std::string& name, Permissions mode) const {
  auto inside = Inside(fd_.native(), name, "open", Shown(name));
  if (!inside) return Fail(inside.error());
  auto file = OpenFile(*inside, Open::kWrite | Open::kNew | Open::kNoFollow, mode);
  if (!file) {
    if (const int code = file.error().system_code(); code != 0) {
      return Fail(Error::System(code, "open " + Shown(name)));
    }
    return Fail(file.error());
  }
  return file;
}

Status Directory::WriteNew(const std::string& name, std::string_view data, Permissions mode) const {
  auto out = CreateNew(name, mode);
  if (!out) return Fail(out.error());
  auto written = WriteAll(out->get(), data, Shown(name));
  if (written) written = out->Close(Shown(name));
  // CreateNew accepts no existing name, so this removes only what the call itself made. The handle
  // goes first, since an open one can keep Windows from deleting the file; a failure to remove is
  // ignored and the write's error is returned.
  if (!written) {
    out->Reset();
    (void)Remove(name);
  }
  return written;
}

Status Directory::Rename(const std::string& from, const std::string& to) const {
  if (!SingleName(from) || !SingleName(to)) return Fail(InvalidName("rename", Shown(from)));
  auto source = Inside(fd_.native(), from, "rename", Shown(from));
  if (!source) return Fail(source.error());
  auto target = Inside(fd_.native(), to, "rename", Shown(from));
  if (!target) return Fail(target.error());
  auto wide_source = win32::Wide(*source);
  auto wide_target = win32::Wide(*target);
  if (!wide_source || !wide_target) return Fail(InvalidName("rename", Shown(from)));
  // The flag lets an existing file at `to` be replaced; it does not replace a folder.
  if (!::MoveFileExW(wide_source->c_str(), wide_target->c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return Fail(win32::LastError("rename " + Shown(from) + " to " + Shown(to)));
  }
  return {};
}

Status Directory::Remove(const std::string& name) const {
  auto inside = Inside(fd_.native(), name, "remove", Shown(name));
  if (!inside) return Fail(inside.error());
  auto removed = RemoveFile(*inside);
  if (!removed) {
    // As in Child, the system code stays and the message names the path the caller knows.
    if (const int code = removed.error().system_code(); code != 0) {
      return Fail(Error::System(code, "remove " + Shown(name)));
    }
  }
  return removed;
}

Status Directory::RemoveDir(const std::string& name) const {
  // The kind is looked up first because RemoveDirectoryW would also remove a link to a folder; a
  // link or a file ends in ENOTDIR instead.
  auto entry = Stat(name);
  if (!entry) {
    if (const int code = entry.error().system_code(); code == ENOENT) return {};
    return Fail(entry.error());
  }
  if (entry->kind != Kind::kDirectory) return Fail(Error::System(ENOTDIR, "remove " + Shown(name)));
  auto inside = Inside(fd_.native(), name, "remove", Shown(name));
  if (!inside) return Fail(inside.error());
  auto wide = win32::LongPath(*inside);
  if (!wide) return Fail(InvalidName("remove", Shown(name)));
  if (!::RemoveDirectoryW(wide->c_str())) {
    const DWORD error = ::GetLastError();
    // The folder may have gone since the Stat above, which counts as removed. One that still has
    // entries fails.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
    return Fail(win32::SystemError(error, "remove " + Shown(name)));
  }
  return {};
}

// A folder's entries become durable through the moves that make them (MOVEFILE_WRITE_THROUGH);
// there is nothing to flush on the folder itself.
Status Directory::Sync() const { return platform::Sync(fd_.get(), path_); }

}  // namespace talmora::platform
