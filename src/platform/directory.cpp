/*
 * Lists, creates, renames and removes entries of one folder through a descriptor that Open takes
 * once. The calls below give that descriptor to the system with a bare name, while the stored path
 * serves only to word errors. Names from the caller pass PlainName first, since the system would
 * otherwise resolve a path with separators or "..".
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
  // The length 2 is spelled out because a view made from the bare literal would end at the NUL and
  // look for "/" alone.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

Error BadName(const std::string& operation, const std::string& shown) {
  return Error::System(EINVAL, operation + " " + shown);
}

}  // namespace

Result<Directory> Directory::Open(const std::string& path) {
  // O_NOFOLLOW concerns the last component only; links earlier in the path are still followed.
  auto fd = OpenFile(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (!fd) return Fail(fd.error());
  return Directory(std::move(*fd), path);
}

std::string Directory::Shown(const std::string& name) const { return path::Join(path_, name); }

Result<std::vector<Directory::Entry>> Directory::List() const {
  // The listing reads through its own descriptor: closing it must not close ours.
  const int copy = ::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return Fail(Error::System(errno, "list " + path_));
  // On success the stream owns the copy and closedir closes it; only on failure is it closed by
  // hand. The copy shares its read position with our descriptor, so without the rewind a second
  // listing would begin where the first ended.
  DIR* stream = ::fdopendir(copy);
  if (stream == nullptr) {
    const int error = errno;
    ::close(copy);
    return Fail(Error::System(error, "list " + path_));
  }
  ::rewinddir(stream);
  std::vector<Entry> entries;
  errno = 0;
  while (const dirent* found = ::readdir(stream)) {
    const std::string name = found->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    if (::fstatat(fd_.get(), found->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    entries.push_back({name, S_ISREG(info.st_mode),
                       int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec});
    errno = 0;
  }
  const int error = errno;
  ::closedir(stream);
  if (error != 0) return Fail(Error::System(error, "list " + path_));
  return entries;
}

Status Directory::WriteNew(const std::string& name, std::string_view data, mode_t mode) const {
  if (!PlainName(name)) return Fail(BadName("open", Shown(name)));
  int fd;
  do {
    // O_EXCL makes an existing name fail, even a dangling link; the process's umask may still
    // narrow the mode.
    fd = ::openat(fd_.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Fail(Error::System(errno, "open " + Shown(name)));
  UniqueFd out(fd);
  auto written = WriteAll(out.get(), data, Shown(name));
  if (written) {
    // Closed explicitly because some file systems report a failed write only here.
    if (const int error = out.Close(); error != 0) {
      written = Fail(Error::System(error, "close " + Shown(name)));
    }
  }
  // O_EXCL guarantees that this call made the file, so no earlier file is removed.
  if (!written) ::unlinkat(fd_.get(), name.c_str(), 0);
  return written;
}

Status Directory::Rename(const std::string& from, const std::string& to) const {
  if (!PlainName(from) || !PlainName(to)) return Fail(BadName("rename", Shown(from)));
  if (::renameat(fd_.get(), from.c_str(), fd_.get(), to.c_str()) != 0) {
    return Fail(Error::System(errno, "rename " + Shown(from) + " to " + Shown(to)));
  }
  return {};
}

Status Directory::Remove(const std::string& name) const {
  if (!PlainName(name)) return Fail(BadName("remove", Shown(name)));
  if (::unlinkat(fd_.get(), name.c_str(), 0) != 0 && errno != ENOENT) {
    return Fail(Error::System(errno, "remove " + Shown(name)));
  }
  return {};
}

}  // namespace talmora::platform
