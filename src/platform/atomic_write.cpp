#include "platform/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/path.h"
#include "base/random.h"
#include "platform/files.h"

namespace talmora::platform {
namespace {

Status WriteAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(Error::System(errno, "write " + path));
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Status Sync(int fd, const std::string& path) {
  if (::fsync(fd) != 0) return Fail(Error::System(errno, "sync " + path));
  return {};
}

// Creates the temporary file exclusively, drawing another name on a collision.
Result<std::pair<UniqueFd, std::string>> CreateTemporary(const std::string& directory) {
  for (;;) {
    auto number = RandomUint64();
    if (!number) return Fail(number.error());
    std::string name = talmora::path::Join(directory, ".write-" + std::to_string(*number));
    auto file = OpenFile(name, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (file) return std::pair{std::move(*file), std::move(name)};
    if (file.error().system_code() != EEXIST) return Fail(file.error());
  }
}

}  // namespace

Status AtomicWrite(const std::string& target, std::string_view data, mode_t mode) {
  auto created = CreateTemporary(talmora::path::Dir(target));
  if (!created) return Fail(created.error());
  auto& [file, temporary] = *created;

  Status written = {};
  if (::fchmod(file.get(), mode) != 0) written = Fail(Error::System(errno, "chmod " + temporary));
  if (written) written = WriteAll(file.get(), data, temporary);
  if (written) written = Sync(file.get(), temporary);
  int close_error = file.Close();
  if (written && close_error != 0) written = Fail(Error::System(close_error, "close " + temporary));
  if (written) written = Replace(temporary, target);
  if (!written) ::unlink(temporary.c_str());
  return written;
}

Status Replace(const std::string& source, const std::string& target) {
  if (source.find('\0') != std::string::npos || target.find('\0') != std::string::npos) {
    return Fail(Error::System(EINVAL, "rename " + source + " " + target));
  }
  if (::rename(source.c_str(), target.c_str()) != 0) {
    return Fail(Error::System(errno, "rename " + source + " " + target));
  }
  // The rename lives in the directory; it is durable only once the directory is flushed.
  std::string directory = talmora::path::Dir(target);
  auto handle = OpenFile(directory, O_RDONLY | O_DIRECTORY);
  if (!handle) return Fail(handle.error());
  return Sync(handle->get(), directory);
}

}  // namespace talmora::platform
