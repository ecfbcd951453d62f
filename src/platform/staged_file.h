// A file written under a temporary name beside its target and put in place in one step once it
// is complete and durable. Until Commit succeeds the target is untouched; a StagedFile that is
// destroyed uncommitted removes its temporary file (a crash may leave it: ".write-*"). The
// temporary file is created exclusively, so no planted link is followed. Errors are the system's,
// naming the operation and the path. One StagedFile belongs to one task.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/file_handle.h"
#include "platform/file_mode.h"

namespace talmora::platform {

class StagedFile {
 public:
  // Creates "<directory>/.write-<random>" exclusively with `mode`.
  static Result<StagedFile> Create(const std::string& directory, Permissions mode);
  ~StagedFile();
  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;

  Status Write(std::string_view data);
  // Flushes, closes and renames onto `target`.
  Status Commit(const std::string& target);

  const std::string& path() const { return path_; }

 private:
  StagedFile(FileHandle file, std::string path) : file_(std::move(file)), path_(std::move(path)) {}

  FileHandle file_;
  std::string path_;
  bool committed_ = false;
  int64_t written_ = 0;
  int64_t flushed_ = 0;
};

}  // namespace talmora::platform
