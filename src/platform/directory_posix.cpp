/*
 * Carries out folder operations with the system's "at" calls, which resolve a bare name against
 * the descriptor held in fd_. Open and Child produce such descriptors, and a tree is walked by
 * calling Child level by level, each step refusing a link. path_ is never used for a lookup after
 * opening, only for messages, so it may be out of date once the folder has been moved. List is
 * built from Names and Stat, and WriteNew from CreateNew, so the checks on names sit in the basic
 * operations.
 */
#include "platform/directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/path.h"
#include "platform/file_io.h"
#include "platform/files.h"

namespace talmora::platform {
namespace {

// A name is one component: a separator or NUL would reach outside the folder or cut the name.
bool PlainName(const std::string& name) {
  // The view needs its length of 2: without it the literal would end at its NUL, and only "/"
  // would be searched for.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

Error BadName(const std::string& operation, const std::string& shown) {
  return Error::System(EINVAL, operation + " " + shown);
}

Directory::Kind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return Directory::Kind::kFile;
  if (S_ISDIR(mode)) return Directory::Kind::kDirectory;
  if (S_ISLNK(mode)) return Directory::Kind::kLink;
  return Directory::Kind::kOther;
}

// `name` in `directory`, a call the system broke off by a signal made again; -1 with errno set
// on failure. Every open here is close-on-exec.
int OpenIn(int directory, const std::string& name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::openat(directory, name.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

Result<Directory> Directory::Open(const std::string& path, Link link) {
  auto fd = OpenFile(path, link == Link::kRefuse ? Open::kRead | Open::kDirectory | Open::kNoFollow
                                                 : Open::kRead | Open::kDirectory);
  if (!fd) return Fail(fd.error());
  return Directory(std::move(*fd), path);
}

std::string Directory::Shown(const std::string& name) const { return path::Join(path_, name); }

Result<Directory> Directory::Child(const std::string& name) const {
  if (!PlainName(name)) return Fail(BadName("open", Shown(name)));
  const int fd = OpenIn(fd_.native(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (fd < 0) {
    // Stat below makes system calls of its own, so the error of the failed open is saved before
    // it.
    const int error = errno;
    // O_NOFOLLOW with O_DIRECTORY reports a link as ELOOP or as ENOTDIR: ask what is there.
    if (auto entry = Stat(name); entry && entry->kind == Kind::kLink) {
      return Fail(Error::Wrap("open " + Shown(name) + ": is a symbolic link", kLinkRefused));
    }
    return Fail(Error::System(error, "open " + Shown(name)));
  }
  return Directory(FileHandle(fd), Shown(name));
}

Result<bool> Directory::MakeDir(const std::string& name, Permissions mode) const {
  if (!PlainName(name)) return Fail(BadName("mkdir", Shown(name)));
  // The umask can take bits away from `mode`.
  if (::mkdirat(fd_.native(), name.c_str(), static_cast<mode_t>(mode)) == 0) return true;
  // Whatever holds the name gives false, a file or a link too, so false does not prove that a
  // folder is there; Child tells.
  if (errno == EEXIST) return false;
  return Fail(Error::System(errno, "mkdir " + Shown(name)));
}

Result<std::vector<std::string>> Directory::Names() const {
  // The listing reads through its own descriptor: closing it must not close ours.
  const int copy = ::fcntl(fd_.native(), F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return Fail(Error::System(errno, "list " + path_));
  // A successful fdopendir takes over the copy, which closedir then closes. Both descriptors share
  // one read position, hence the rewind: a second listing would otherwise start at the end of the
  // first.
  DIR* stream = ::fdopendir(copy);
  if (stream == nullptr) {
    const int error = errno;
    ::close(copy);
    return Fail(Error::System(error, "list " + path_));
  }
  ::rewinddir(stream);
  std::vector<std::string> names;
  // readdir returns null both at the end and on an error, and leaves errno alone at the end. It is
  // cleared before each call, so that a value left by the work in the loop is not taken for a
  // failed listing.
  errno = 0;
  while (const dirent* found = ::readdir(stream)) {
    std::string name = found->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
    errno = 0;
  }
  const int error = errno;
  ::closedir(stream);
  if (error != 0) return Fail(Error::System(error, "list " + path_));
  return names;
}

Result<std::vector<Directory::Entry>> Directory::List() const {
  auto names = Names();
  if (!names) return Fail(names.error());
  std::vector<Entry> entries;
  for (const auto& name : *names) {
    // A failed Stat of any sort drops the entry without failing the whole list.
    if (auto entry = Stat(name)) entries.push_back(std::move(*entry));
  }
  return entries;
}

Result<Directory::Entry> Directory::Stat(const std::string& name) const {
  if (!PlainName(name)) return Fail(BadName("stat", Shown(name)));
  struct stat info {};
  if (::fstatat(fd_.native(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return Fail(Error::System(errno, "stat " + Shown(name)));
  }
  // Seconds are widened to 64 bits before the multiplication; 2 s and 5 ns give 2000000005.
  return Entry{name, KindOf(info.st_mode),
               int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec};
}

Result<FileHandle> Directory::OpenRegular(const std::string& name) const {
  if (!PlainName(name)) return Fail(BadName("open", Shown(name)));
  // Without O_NONBLOCK, opening a FIFO that has no writer would wait for one; the type can only be
  // checked after the open.
  const int fd = OpenIn(fd_.native(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    // With O_NOFOLLOW, ELOOP on a single name can only be a link in its place.
    if (errno == ELOOP) {
      return Fail(Error::Wrap("open " + Shown(name) + ": is a symbolic link", kLinkRefused));
    }
    return Fail(Error::System(errno, "open " + Shown(name)));
  }
  FileHandle file(fd);
  // Asked of the open descriptor, not of the name, so the answer holds for the very file returned
  // even if the name is replaced meanwhile. The qualifier is needed because the member Stat hides
  // the free function.
  auto info = platform::Stat(file.get(), Shown(name));
  if (!info) return Fail(info.error());
  if (!info->regular) {
    return Fail(Error::Wrap("open " + Shown(name) + ": " + kNotRegular.message(), kNotRegular));
  }
  return file;
}

Result<FileHandle> Directory::CreateNew(const std::string& name, Permissions mode) const {
  if (!PlainName(name)) return Fail(BadName("open", Shown(name)));
  const int fd = OpenIn(fd_.native(), name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW,
                        static_cast<mode_t>(mode));
  if (fd < 0) return Fail(Error::System(errno, "open " + Shown(name)));
  return FileHandle(fd);
}

Status Directory::WriteNew(const std::string& name, std::string_view data, Permissions mode) const {
  auto out = CreateNew(name, mode);
  if (!out) return Fail(out.error());
  auto written = WriteAll(out->get(), data, Shown(name));
  if (written) written = out->Close(Shown(name));
  // Reached only after CreateNew succeeded, so the name removed is one this call created, not a
  // file that was there before.
  if (!written) ::unlinkat(fd_.native(), name.c_str(), 0);
  return written;
}

Status Directory::Rename(const std::string& from, const std::string& to) const {
  if (!PlainName(from) || !PlainName(to)) return Fail(BadName("rename", Shown(from)));
  if (::renameat(fd_.native(), from.c_str(), fd_.native(), to.c_str()) != 0) {
    return Fail(Error::System(errno, "rename " + Shown(from) + " to " + Shown(to)));
  }
  return {};
}

Status Directory::Remove(const std::string& name) const {
  if (!PlainName(name)) return Fail(BadName("remove", Shown(name)));
  // Flags of 0 make this refuse a folder; RemoveDir is the call for those.
  if (::unlinkat(fd_.native(), name.c_str(), 0) != 0 && errno != ENOENT) {
    return Fail(Error::System(errno, "remove " + Shown(name)));
  }
  return {};
}

Status Directory::RemoveDir(const std::string& name) const {
  if (!PlainName(name)) return Fail(BadName("remove", Shown(name)));
  // AT_REMOVEDIR fails with ENOTDIR on a file or a link, and fails on a folder that still has
  // entries.
  if (::unlinkat(fd_.native(), name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
    return Fail(Error::System(errno, "remove " + Shown(name)));
  }
  return {};
}

Status Directory::Sync() const { return platform::Sync(fd_.get(), path_); }

}  // namespace talmora::platform
