/*
 * Builds a file under a random temporary name, then swaps it in for the target. Create hands back
 * the owner of the open file, Write appends to it, and Commit ends its use. Until Commit has gone
 * through, committed_ stays false, which tells the destructor to remove the temporary file.
 */
#include "platform/staged_file.h"

#include <cerrno>

#include "base/path.h"
#include "base/random.h"
#include "platform/atomic_write.h"
#include "platform/file_io.h"
#include "platform/files.h"

namespace talmora::platform {

Result<StagedFile> StagedFile::Create(const std::string& directory, Permissions mode) {
  for (;;) {
    auto number = RandomUint64();
    if (!number) return Fail(number.error());
    std::string name = talmora::path::Join(directory, ".write-" + std::to_string(*number));
    auto file = OpenFile(name, Open::kWrite | Open::kNew, 0600);
    if (!file) {
      // A name already taken only costs another draw; other errors end the loop.
      if (file.error().system_code() == EEXIST) continue;
      return Fail(file.error());
    }
    if (auto changed = SetMode(file->get(), mode, name); !changed) {
      // No StagedFile owns the file yet, so no destructor would remove it.
      file->Reset();
      (void)RemoveFile(name);
      return Fail(changed.error());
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
    file_.Reset();
    (void)RemoveFile(path_);
  }
}

Status StagedFile::Write(std::string_view data) {
  if (auto written = WriteAll(file_.get(), data, path_); !written) return written;
  written_ += static_cast<int64_t>(data.size());
  // Large files start going to the disk while they are written, so Commit's flush is short.
  constexpr int64_t kWritebackStep = 16 << 20;
  // Two writes of 10 MiB: the first starts nothing, the second starts writeback of all 20 MiB.
  if (written_ - flushed_ >= kWritebackStep) {
    StartWriteback(file_.get(), flushed_, written_ - flushed_);
    flushed_ = written_;
  }
  return {};
}

Status StagedFile::Commit(const std::string& target) {
  // Synced before the rename, so that a crash cannot leave the target's name on incomplete data.
  if (auto synced = Sync(file_.get(), path_); !synced) return synced;
  if (auto closed = file_.Close(path_); !closed) return closed;
  if (auto replaced = Replace(path_, target); !replaced) return replaced;
  committed_ = true;
  return {};
}

}  // namespace talmora::platform
