#include "publish/web_root.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/hex.h"
#include "base/random.h"
#include "platform/file_io.h"
#include "platform/files.h"

namespace talmora::publish {
namespace {

using platform::UniqueFd;

Error LinkRefused(const std::string& path) {
  return Error(path + " is a symbolic link; deploy never writes or removes through links");
}

std::vector<std::string> Components(const std::string& relative) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= relative.size()) {
    const size_t slash = relative.find('/', start);
    const size_t end = slash == std::string::npos ? relative.size() : slash;
    parts.push_back(relative.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// `name` in `parent` as a directory, made when `create` says so; never through a link.
Result<UniqueFd> OpenDirectory(int parent, const std::string& name, bool create,
                               const std::string& shown) {
  if (create && ::mkdirat(parent, name.c_str(), 0755) == 0) {
    if (::fsync(parent) != 0)
      return Fail(Error::System(errno, "sync the directory holding " + shown));
  } else if (create && errno != EEXIST) {
    return Fail(Error::System(errno, "make " + shown));
  }
  int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    struct stat info {};
    if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
      return Fail(LinkRefused(shown));
    }
    return Fail(Error::System(error, "open " + shown));
  }
  return UniqueFd(fd);
}

// Never waits: a FIFO under the name fails at once as not a regular file.
Result<UniqueFd> OpenFileAt(int parent, const std::string& name, const std::string& shown) {
  int fd = ::openat(parent, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP) return Fail(LinkRefused(shown));
    return Fail(Error::System(errno, "open " + shown));
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return Fail(shown + " is not a regular file");
  }
  return UniqueFd(fd);
}

Status ListInto(int directory, const std::string& relative, const std::string& shown,
                std::vector<std::string>& files) {
  int copy = ::dup(directory);
  if (copy < 0) return Fail(Error::System(errno, "read " + shown));
  DIR* stream = ::fdopendir(copy);
  if (stream == nullptr) {
    ::close(copy);
    return Fail(Error::System(errno, "read " + shown));
  }
  std::vector<std::string> subdirectories;
  Status listed;
  errno = 0;
  while (dirent* entry = ::readdir(stream)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    if (::fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      listed = Fail(Error::System(errno, "stat " + shown + "/" + name));
      break;
    }
    if (S_ISLNK(info.st_mode)) {
      listed = Fail(LinkRefused(shown + "/" + name));
      break;
    }
    if (S_ISDIR(info.st_mode)) {
      subdirectories.push_back(name);
    } else if (S_ISREG(info.st_mode)) {
      files.push_back(relative + "/" + name);
    } else {
      listed = Fail(shown + "/" + name + " is neither a file nor a directory");
      break;
    }
  }
  if (listed && errno != 0) listed = Fail(Error::System(errno, "read " + shown));
  ::closedir(stream);
  if (!listed) return listed;
  for (const auto& name : subdirectories) {
    auto child = OpenDirectory(directory, name, false, shown + "/" + name);
    if (!child) return Fail(child.error());
    if (auto inner = ListInto(child->get(), relative + "/" + name, shown + "/" + name, files);
        !inner) {
      return inner;
    }
  }
  return {};
}

}  // namespace

Result<WebRoot> WebRoot::Open(const std::string& path) {
  if (auto made = platform::MakeDirs(path, 0755); !made) return Fail(made.error());
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail(Error::System(errno, "open " + path));
  return WebRoot(path, UniqueFd(fd));
}

Result<UniqueFd> WebRoot::Parent(const std::string& relative, bool create,
                                 std::string& name) const {
  auto parts = Components(relative);
  name = parts.back();
  parts.pop_back();
  UniqueFd current(::dup(fd_.get()));
  if (current.get() < 0) return Fail(Error::System(errno, "open " + path_));
  std::string shown = path_;
  for (const auto& part : parts) {
    shown += "/" + part;
    auto next = OpenDirectory(current.get(), part, create, shown);
    if (!next) return Fail(next.error());
    current = std::move(*next);
  }
  return current;
}

Result<std::vector<std::string>> WebRoot::Files(const std::string& top) const {
  std::vector<std::string> files;
  auto directory = OpenDirectory(fd_.get(), top, false, path_ + "/" + top);
  if (!directory) {
    if (directory.error().system_code() == ENOENT) return files;
    return Fail(directory.error());
  }
  if (auto listed = ListInto(directory->get(), top, path_ + "/" + top, files); !listed) {
    return Fail(listed.error());
  }
  return files;
}

Result<std::vector<std::string>> WebRoot::TopTemporaries() const {
  std::vector<std::string> found;
  int copy = ::dup(fd_.get());
  if (copy < 0) return Fail(Error::System(errno, "read " + path_));
  DIR* stream = ::fdopendir(copy);
  if (stream == nullptr) {
    ::close(copy);
    return Fail(Error::System(errno, "read " + path_));
  }
  while (dirent* entry = ::readdir(stream)) {
    const std::string name = entry->d_name;
    struct stat info {};
    if (name.starts_with(kTemporaryPrefix) &&
        ::fstatat(fd_.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(info.st_mode)) {
      found.push_back(name);
    }
  }
  ::closedir(stream);
  return found;
}

Result<bool> WebRoot::ReadChunks(const std::string& relative,
                                 const std::function<Status(std::string_view)>& sink) const {
  std::string name;
  auto parent = Parent(relative, false, name);
  if (!parent) {
    if (parent.error().system_code() == ENOENT) return false;
    return Fail(parent.error());
  }
  auto file = OpenFileAt(parent->get(), name, path_ + "/" + relative);
  if (!file) {
    if (file.error().system_code() == ENOENT) return false;
    return Fail(file.error());
  }
  if (auto read = platform::ReadChunks(file->get(), path_ + "/" + relative, sink); !read) {
    return Fail(read.error());
  }
  return true;
}

Result<std::string> WebRoot::Read(const std::string& relative, int64_t limit) const {
  std::string content;
  auto found = ReadChunks(relative, [&](std::string_view chunk) -> Status {
    if (static_cast<int64_t>(chunk.size()) > limit - static_cast<int64_t>(content.size())) {
      return Fail(path_ + "/" + relative + " exceeds limit");
    }
    content.append(chunk);
    return Status{};
  });
  if (!found) return Fail(found.error());
  if (!*found) return Fail(Error::System(ENOENT, "open " + path_ + "/" + relative));
  return content;
}

Status WebRoot::Put(const std::string& relative,
                    const std::function<Status(const Writer& write)>& fill) const {
  const std::string shown = path_ + "/" + relative;
  std::string name;
  auto parent = Parent(relative, true, name);
  if (!parent) return Fail(parent.error());
  struct stat info {};
  if (::fstatat(parent->get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      !S_ISREG(info.st_mode)) {
    return Fail(S_ISLNK(info.st_mode) ? LinkRefused(shown)
                                      : Error(shown + " is not a regular file"));
  }
  auto suffix = RandomBytes(8);
  if (!suffix) return Fail(suffix.error());
  const std::string temporary = std::string(kTemporaryPrefix) + HexEncode(*suffix);
  // Metadata and targets are public: the web server's user must be able to read them.
  int fd = ::openat(parent->get(), temporary.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return Fail(Error::System(errno, "create a file beside " + shown));
  UniqueFd out(fd);
  Status written =
      fill([&](std::string_view chunk) { return platform::WriteAll(out.get(), chunk, shown); });
  if (written && ::fchmod(out.get(), 0644) != 0)
    written = Fail(Error::System(errno, "chmod " + shown));
  if (written && ::fsync(out.get()) != 0) written = Fail(Error::System(errno, "sync " + shown));
  if (written) {
    if (int closed = out.Close(); closed != 0)
      written = Fail(Error::System(closed, "close " + shown));
  }
  if (written && ::renameat(parent->get(), temporary.c_str(), parent->get(), name.c_str()) != 0) {
    written = Fail(Error::System(errno, "rename into " + shown));
  }
  if (!written) {
    ::unlinkat(parent->get(), temporary.c_str(), 0);
    return written;
  }
  // The rename lives in the directory: durable only once the directory is flushed.
  if (::fsync(parent->get()) != 0)
    return Fail(Error::System(errno, "sync the directory of " + shown));
  return {};
}

Status WebRoot::Remove(const std::string& relative) const {
  std::string name;
  auto parent = Parent(relative, false, name);
  if (!parent) return Fail(parent.error());
  if (::unlinkat(parent->get(), name.c_str(), 0) != 0 && errno != ENOENT) {
    return Fail(Error::System(errno, "remove " + path_ + "/" + relative));
  }
  return {};
}

}  // namespace talmora::publish
