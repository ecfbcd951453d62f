#include "platform/rotating_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/file_io.h"
#include "platform/files.h"

namespace talmora::platform {
namespace {

std::string OlderName(const std::string& path) { return path + ".1"; }

Result<UniqueFd> OpenForAppend(const std::string& path, bool truncate) {
  return OpenFile(path, O_WRONLY | O_APPEND | O_CREAT | (truncate ? O_TRUNC : 0), 0600);
}

}  // namespace

Result<RotatingFile> RotatingFile::Open(std::string path, int64_t limit, bool truncate) {
  if (truncate) {
    if (auto removed = RemoveFile(OlderName(path)); !removed) return Fail(removed.error());
  }
  auto fd = OpenForAppend(path, truncate);
  if (!fd) return Fail(fd.error());
  auto info = Stat(fd->get(), path);
  if (!info) return Fail(info.error());
  return RotatingFile(std::move(path), limit, std::move(*fd), info->size);
}

Status RotatingFile::Append(std::string_view data) {
  // The file's own size, not only what we wrote: another process may append to it too.
  if (auto info = Stat(fd_.get(), path_)) size_ = std::max(size_, info->size);
  if (size_ > 0 && size_ + static_cast<int64_t>(data.size()) > limit_) {
    // A turn that fails (a folder where "NAME.1" goes) never costs a line: writing goes on in the
    // file at hand, and the next turn is tried a whole limit later, not at every line.
    if (!Rotate(static_cast<int64_t>(data.size()))) size_ = 0;
  }
  int64_t written = 0;
  auto status = WriteAll(fd_.get(), data, path_, &written);
  size_ += written;
  return status;
}

Status RotatingFile::Rotate(int64_t incoming) {
  // Another process writing the same log may have turned it already: then the name holds its
  // fresh file, which is ours to continue, not to push over the lines it just turned.
  struct stat ours {
  }, named{};
  if (::fstat(fd_.get(), &ours) == 0 && ::lstat(path_.c_str(), &named) == 0 &&
      S_ISREG(named.st_mode) && (ours.st_dev != named.st_dev || ours.st_ino != named.st_ino)) {
    auto current = OpenForAppend(path_, false);
    if (!current) return Fail(current.error());
    auto info = Stat(current->get(), path_);
    if (!info) return Fail(info.error());
    fd_ = std::move(*current);
    size_ = info->size;
    if (size_ == 0 || size_ + incoming <= limit_) return {};
  }
  // The descriptor keeps pointing at the renamed file, so nothing written so far is lost even
  // when opening the fresh one fails: writing then goes on in "NAME.1".
  if (std::rename(path_.c_str(), OlderName(path_).c_str()) != 0) {
    return Fail(Error::System(errno, "rename " + path_));
  }
  auto fresh = OpenForAppend(path_, false);
  if (!fresh) return Fail(fresh.error());
  fd_ = std::move(*fresh);
  size_ = 0;
  return {};
}

}  // namespace talmora::platform
