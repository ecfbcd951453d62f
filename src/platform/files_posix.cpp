/*
 * Maps the program's open flags to POSIX ones and carries out file and folder operations with
 * system calls, turning errno into errors that name the operation and the path. An open goes in
 * steps: refuse a bad name, open without waiting, check the type on the descriptor, then restore
 * blocking mode. Checks on a name use lstat where a link itself matters and stat where links may
 * be followed.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <vector>

#include "base/path.h"
#include "platform/file_io.h"

namespace talmora::platform {

namespace {

Error NotRegularFile(const std::string& path) {
  return Error::Wrap("open " + path + ": " + kNotRegular.message(), kNotRegular);
}

// kReadWrite is tested before kWrite because a read-write set also contains the write bit and
// would match there. kNew includes the kCreate bit, so O_EXCL comes together with O_CREAT.
// kNoOtherWriters has no flag here and is dropped.
int PosixFlags(Open how) {
  int flags = O_RDONLY;
  if (Has(how, Open::kReadWrite)) {
    flags = O_RDWR;
  } else if (Has(how, Open::kWrite)) {
    flags = O_WRONLY;
  }
  if (Has(how, Open::kCreate)) flags |= O_CREAT;
  if (Has(how, Open::kNew)) flags |= O_EXCL;
  if (Has(how, Open::kTruncate)) flags |= O_TRUNC;
  if (Has(how, Open::kAppend)) flags |= O_APPEND;
  if (Has(how, Open::kNoFollow)) flags |= O_NOFOLLOW;
  if (Has(how, Open::kNoWait)) flags |= O_NONBLOCK;
  if (Has(how, Open::kDirectory)) flags |= O_DIRECTORY;
  return flags;
}

}  // namespace

Result<FileHandle> OpenFile(const std::string& path, Open how, Permissions mode) {
  // c_str() ends at the first NUL, so a name with one inside would open a different, shorter path.
  if (path.find('\0') != std::string::npos) return Fail(Error::System(EINVAL, "open " + path));
  int flags = PosixFlags(how);
  // An open that could write, create or empty gets O_NOFOLLOW even when the caller did not ask for
  // it; a plain read still follows links.
  if ((flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0) flags |= O_NOFOLLOW;
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // Saved first because the lstat inside IsSymlink can overwrite errno.
    int error = errno;
    // O_NOFOLLOW reports a final link as ELOOP (O_EXCL as EEXIST, which says enough).
    if (error == ELOOP && (flags & O_NOFOLLOW) != 0 && IsSymlink(path)) {
      return Fail(Error::Wrap("open " + path + ": " + kLinkRefused.message(), kLinkRefused));
    }
    // Opened for writing without waiting, a FIFO nobody reads (or a socket) answers ENXIO.
    if (error == ENXIO) return Fail(NotRegularFile(path));
    return Fail(Error::System(error, "open " + path));
  }
  FileHandle file(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return Fail(Error::System(errno, "stat " + path));
  // Judged on the open descriptor, so replacing the name in the meantime cannot change the answer.
  if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) return Fail(NotRegularFile(path));
  // Without waiting was for the open alone; a caller that asked for it keeps it.
  if ((flags & O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    return Fail(Error::System(errno, "open " + path));
  }
  return file;
}

// Walks down one component at a time, opening each relative to the folder already open. A folder
// on the way that is swapped for a link after its step therefore cannot redirect the rest, which
// one open of the full path could not promise.
Result<FileHandle> OpenBeneath(const std::string& root, const std::string& path, Open how) {
  const int flags = PosixFlags(how);
  const std::string prefix = root.ends_with('/') ? root : root + "/";
  if (path.size() <= prefix.size() || !path.starts_with(prefix) ||
      path.find('\0') != std::string::npos) {
    return Fail(Error::System(EINVAL, "open " + path));
  }
  std::vector<std::string> components;
  // With root "/r", "/r/a/b" gives "a" and "b". The <= makes a trailing slash yield an empty last
  // component: "/r/a/" gives "a" and "", which the walk below refuses.
  for (size_t start = prefix.size(); start <= path.size();) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    components.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail(Error::System(errno, "open " + root));
  FileHandle directory(fd);
  std::string reached = prefix;
  for (size_t i = 0; i < components.size(); ++i) {
    const std::string& name = components[i];
    reached += (i == 0 ? "" : "/") + name;
    if (name.empty() || name == "." || name == "..") {
      return Fail(Error::System(EINVAL, "open " + path));
    }
    const bool last = i + 1 == components.size();
    const int how = (last ? flags : O_RDONLY | O_DIRECTORY) | O_NOFOLLOW | O_CLOEXEC;
    do {
      fd = ::openat(directory.native(), name.c_str(), how, 0);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      const int error = errno;
      // With O_DIRECTORY a link can fail as ENOTDIR instead of ELOOP, so the entry itself is
      // examined to tell a link from other failures.
      struct stat info {};
      if (::fstatat(directory.native(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(info.st_mode)) {
        return Fail(Error::Wrap("open " + reached + ": is a symbolic link", kLinkRefused));
      }
      return Fail(Error::System(error, "open " + reached));
    }
    directory = FileHandle(fd);
  }
  // The size check above guarantees at least one component, so this is now the requested file, not
  // a folder on the way.
  return directory;
}

bool IsSymlink(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool Exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

Status RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return Fail(Error::System(errno, "remove " + path));
  }
  return {};
}

Status RenameFile(const std::string& from, const std::string& to) {
  if (from.find('\0') != std::string::npos || to.find('\0') != std::string::npos) {
    return Fail(Error::System(EINVAL, "rename " + from + " to " + to));
  }
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return Fail(Error::System(errno, "rename " + from + " to " + to));
  }
  return {};
}

// Parents come first, by recursion: for "/a/b/c" with only "/a" present, the inner call makes
// "/a/b" before "/a/b/c" is tried.
Status MakeDirs(const std::string& path, Permissions mode) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return {};
    return Fail(Error::System(ENOTDIR, "mkdir " + path));
  }
  std::string parent = talmora::path::Dir(path);
  if (parent != path && parent != "." && parent != "/") {
    if (auto made = MakeDirs(parent, mode); !made) return made;
  }
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0) {
    int error = errno;
    // Someone else may have created it in between; that is as good.
    if (error == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
    return Fail(Error::System(error, "mkdir " + path));
  }
  return {};
}

Result<bool> MakeNewDir(const std::string& path, Permissions mode) {
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0) return true;
  if (errno == EEXIST) return false;
  return Fail(Error::System(errno, "mkdir " + path));
}

Status MakeOwnDir(const std::string& path, Permissions mode) {
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0) return {};
  int error = errno;
  struct stat info {};
  // With stat, a link to a folder would pass as a folder; lstat shows the link, which is refused.
  if (error == EEXIST && ::lstat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return {};
    if (S_ISLNK(info.st_mode)) {
      return Fail(Error::Wrap("mkdir " + path + ": " + kLinkRefused.message(), kLinkRefused));
    }
    error = ENOTDIR;
  }
  return Fail(Error::System(error, "mkdir " + path));
}

Result<bool> OthersCanChange(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return Fail(Error::System(errno, "stat " + path));
  // Mode 0775 owned by this user gives true through the group bit; 0755 owned by root gives false.
  return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0 ||
         (info.st_uid != ::geteuid() && info.st_uid != 0);
}

Result<std::string> AbsolutePath(const std::string& path) {
  if (talmora::path::IsAbs(path)) return talmora::path::Clean(path);
  std::vector<char> buffer(PATH_MAX);
  if (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    return Fail(Error::System(errno, "getwd"));
  }
  return talmora::path::Join(buffer.data(), path);
}

Result<std::string> ExecutablePath() {
  std::vector<char> buffer(PATH_MAX + 1);
  ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n < 0) return Fail(Error::System(errno, "readlink /proc/self/exe"));
  // readlink writes no terminating NUL, so the length has to come from n.
  return std::string(buffer.data(), static_cast<size_t>(n));
}

}  // namespace talmora::platform
