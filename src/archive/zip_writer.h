// Writing a release archive as the readers of this folder take it: regular files only, in the
// order they are added, each deflated when that saves at least 1/64 of its size and stored
// otherwise, with one fixed time stamp, Unix permission bits, names flagged as UTF-8 where they
// are not plain ASCII, and zip64 records exactly where a size, an offset or the count needs
// them. No data descriptors: every local header carries its entry's sizes and CRC-32, which the
// range reader checks against the central directory. The same files give the same bytes.
//
// An entry may be written in content-defined chunks (archive/chunker.h): deflated, each chunk
// ends with a sync flush, so that its compressed bytes begin on a byte boundary and inflate given
// the file's 32 KiB before the chunk (archive/chunk_inflate.h) while the entry stays one ordinary
// deflate stream; stored, a chunk is its bytes.
//
// The archive grows under a temporary name (".write-*") beside its target and takes the
// target's name only when Finish succeeds; a writer destroyed before that removes it, so a
// failure leaves no half archive. One writer belongs to one task.
//
// Errors: the source's, file-system errors naming the path, "ZIP entry %q: its source gave a
// count other than N bytes", "ZIP entry %q added twice", "ZIP entry without a name", "ZIP entry
// name too long: %q". After an error the writer only repeats it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/chunker.h"
#include "base/error.h"

namespace talmora::archive {

// The bytes of one entry. Read hands them to the sink start to end; the writer calls it once, or
// a second time when deflating did not pay and the entry is stored after all: what the pass that
// ends last gave is what the archive holds.
class EntrySource {
 public:
  virtual ~EntrySource() = default;
  // An error from `sink` must end the reading and be returned.
  virtual Status Read(const std::function<Status(std::string_view)>& sink) = 0;
};

struct ZipWriterOptions {
  // Zip64 records for every entry and for the end whatever the sizes, so that small archives
  // show the form large ones take.
  bool force_zip64 = false;
  // What entries written in chunks are cut with; must pass CheckChunkParams.
  ChunkParams chunk_params = kDefaultChunkParams;
};

class ZipWriter {
 public:
  static Result<ZipWriter> Create(const std::string& out, ZipWriterOptions options = {});
  ~ZipWriter();
  ZipWriter(ZipWriter&&) noexcept;
  ZipWriter& operator=(ZipWriter&&) = delete;

  // Adds the regular file `name` of `size` bytes with the permission bits `mode` (0700, 0600).
  // With `chunks`, the entry is written in chunks and `chunks` receives them, offsets counted
  // from the start of the entry's data; what it held before is replaced.
  Status Add(const std::string& name, int64_t size, uint32_t mode, EntrySource& source,
             std::vector<FileChunk>* chunks = nullptr);
  // Writes the central directory and the end records, then gives the archive its name.
  Status Finish();

 private:
  struct Entry;
  class Output;
  struct State;
  explicit ZipWriter(std::unique_ptr<State> state);

  std::unique_ptr<State> state_;
};

}  // namespace talmora::archive
