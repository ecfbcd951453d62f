#include "platform/staged_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/path.h"
#include "base/random.h"
#include "platform/atomic_write.h"
#include "platform/files.h"

namespace talmora::platform {

Result<StagedFile> StagedFile::Create(const std::string& directory, mode_t mode) {
  for (;;) {
    auto number = RandomUint64();
    if (!number) return Fail(number.error());
    std::string name = talmora::path::Join(directory, ".write-" + std::to_string(*number));
    auto file = OpenFile(name, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (!file) {
      if (file.error().system_code() == EEXIST) continue;
      return Fail(file.error());
    }
    if (::fchmod(file->get(), mode) != 0) {
      int error = errno;
      ::unlink(name.c_str());
      return Fail(Error::System(error, "chmod " + name));
    }
    return StagedFile(std::move(*file), std::move(name));
  }
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : file_(std::move(other.file_)),
      path_(std::move(other.path_)),
      committed_(other.committed_),
      written_(other.written_),
      flushed_(other.flushed_) {
  other.committed_ = true;  // the moved-from object owns nothing to clean up
}

StagedFile::~StagedFile() {
  if (!committed_) {
    file_.Close();
    ::unlink(path_.c_str());
  }
}

Status StagedFile::Write(std::string_view data) {
  if (auto written = WriteAll(file_.get(), data, path_); !written) return written;
  written_ += static_cast<off_t>(data.size());
  // Large files start going to the disk while they are written, so Commit's flush is short.
  constexpr off_t kWritebackStep = 16 << 20;
  if (written_ - flushed_ >= kWritebackStep) {
    ::sync_file_range(file_.get(), flushed_, written_ - flushed_, SYNC_FILE_RANGE_WRITE);
    flushed_ = written_;
  }
  return {};
}

Status StagedFile::Commit(const std::string& target) {
  if (::fsync(file_.get()) != 0) return Fail(Error::System(errno, "sync " + path_));
  if (int error = file_.Close(); error != 0) return Fail(Error::System(error, "close " + path_));
  if (auto replaced = Replace(path_, target); !replaced) return replaced;
  committed_ = true;
  return {};
}

}  // namespace talmora::platform
