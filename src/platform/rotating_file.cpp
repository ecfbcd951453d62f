#include "platform/rotating_file.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>

#include "platform/file_io.h"
#include "platform/files.h"

namespace talmora::platform {
namespace {

std::string olderName(const std::string& path) { return path + ".1"; }

Result<UniqueFd> openForAppend(const std::string& path, bool truncate) {
  return OpenFile(path, O_WRONLY | O_APPEND | O_CREAT | (truncate ? O_TRUNC : 0), 0600);
}

}  // namespace

Result<RotatingFile> RotatingFile::Open(std::string path, int64_t limit, bool truncate) {
  if (truncate) {
    if (auto removed = RemoveFile(olderName(path)); !removed) return Fail(removed.error());
  }
  auto fd = openForAppend(path, truncate);
  if (!fd) return Fail(fd.error());
  auto info = Stat(fd->get(), path);
  if (!info) return Fail(info.error());
  return RotatingFile(std::move(path), limit, std::move(*fd), info->size);
}

Status RotatingFile::Append(std::string_view data) {
  if (size_ > 0 && size_ + static_cast<int64_t>(data.size()) > limit_) {
    if (auto rotated = Rotate(); !rotated) return rotated;
  }
  int64_t written = 0;
  auto status = WriteAll(fd_.get(), data, path_, &written);
  size_ += written;
  return status;
}

Status RotatingFile::Rotate() {
  // The descriptor keeps pointing at the renamed file, so nothing written so far is lost even
  // when opening the fresh one fails: writing then goes on, unbounded but whole, in "NAME.1".
  if (std::rename(path_.c_str(), olderName(path_).c_str()) != 0) {
    return Fail(Error::System(errno, "rename " + path_));
  }
  auto fresh = openForAppend(path_, false);
  if (!fresh) return Fail(fresh.error());
  fd_ = std::move(*fresh);
  size_ = 0;
  return {};
}

}  // namespace talmora::platform
