// Writing ZIP entries into a build directory straight from the bytes of one range of the archive,
// as they arrive: each entry's local header is checked against its central directory record,
// its data is copied (stored) or inflated (deflate) into its file, never past the signed size,
// and the file is hashed while written. A file that does not come out at exactly its signed
// size and SHA-256 is removed again.
//
// Errors: "ZIP local header differs from the central directory: %q", "installed file
// verification failed: PATH", file-system errors. One stream per range; one task.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/zip_directory.h"
#include "base/error.h"
#include "platform/file_io.h"
#include "release/manifest.h"

namespace talmora::archive {

// One entry to write. A stored entry may resume: `resume` bytes of its data are in its file
// already, and its data begins at `data_offset` (its local header was read by the caller), or,
// while that is -1, where the local header in the stream says.
struct EntryJob {
  const MappedEntry* entry = nullptr;
  int64_t resume = 0;
  int64_t data_offset = -1;  // -1: the stream carries the local header

  // Where the bytes this job needs begin in the archive.
  int64_t start() const { return data_offset < 0 ? entry->local_offset : data_offset + resume; }
};

// Where a local header says an entry's data begins; checks it against the central directory.
// `header` holds at least the 30 fixed bytes; more is asked for through `needed`.
struct LocalHeader {
  int64_t data_offset = 0;
};
Result<LocalHeader> ReadLocalHeader(std::string_view header, const MappedEntry& entry,
                                    size_t* needed);

class EntryStream {
 public:
  // `jobs` in archive order; the stream's first byte is the archive's byte `start`.
  EntryStream(std::string directory, const release::Manifest& manifest, std::vector<EntryJob> jobs,
              int64_t start);
  ~EntryStream();
  EntryStream(const EntryStream&) = delete;
  EntryStream& operator=(const EntryStream&) = delete;

  Status Feed(std::string_view bytes);
  // After the last byte: every job must be done.
  Status Finish();
  // Whether every job is written: the rest of the range carries nothing for this stream.
  bool Done() const {
    return next_ >= jobs_.size() || (next_ + 1 == jobs_.size() && phase_ == Phase::kDone);
  }
  // Names of the files written and verified so far.
  const std::vector<std::string>& written() const { return written_; }
  // What each of them was when it verified, for a later look to tell whether anybody wrote to
  // it since.
  const std::map<std::string, platform::FileInfo>& stamps() const { return stamps_; }

 private:
  struct Output;
  Status Step(std::string_view& bytes);
  Status Begin();
  Status Data(std::string_view& bytes);
  Status Complete();

  std::string directory_;
  const release::Manifest& manifest_;
  std::vector<EntryJob> jobs_;
  size_t next_ = 0;
  int64_t position_;
  enum class Phase { kSkip, kHeader, kData, kDone } phase_ = Phase::kSkip;
  std::string header_;
  int64_t data_left_ = 0;
  std::unique_ptr<Output> output_;
  std::vector<std::string> written_;
  std::map<std::string, platform::FileInfo> stamps_;
};

}  // namespace talmora::archive
