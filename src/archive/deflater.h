// Raw deflate (no zlib or gzip wrapper: what a ZIP entry holds) of one entry's bytes, handed to a
// sink as they come out. Write and Finish pass through one step that takes zlib's flush mode, so
// that a point where the compressed bytes must begin on a byte boundary (Z_SYNC_FLUSH, for
// inflating from the middle of an entry) is one more call of that step. One deflater belongs to
// one task.
//
// Errors: "deflate: out of memory" when zlib cannot start, "deflate: error N" should zlib fail
// later, and whatever the sink returns; after an error the deflater takes nothing more.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace talmora::archive {

// The level release archives are deflated at, and zlib's memory level for it; the choice between
// deflating and storing an entry is measured with exactly these.
inline constexpr int kDeflateLevel = 9;
inline constexpr int kDeflateMemoryLevel = 8;

class Deflater {
 public:
  using Sink = std::function<Status(std::string_view)>;

  static Result<Deflater> Create(Sink sink);
  ~Deflater();
  Deflater(Deflater&&) noexcept;
  Deflater& operator=(Deflater&&) = delete;

  Status Write(std::string_view data);
  // Ends a deflate block where the bytes so far end, on a byte boundary: what follows inflates
  // from there, given the 32 KiB of uncompressed bytes before it as its dictionary (the window is
  // kept, so the compression goes on as good as without the point). Every byte written so far has
  // reached the sink after it.
  Status Flush();
  // Ends the stream; every byte has reached the sink after it.
  Status Finish();
  // Compressed bytes handed to the sink so far.
  int64_t written() const { return written_; }

 private:
  struct Stream;
  Deflater(std::unique_ptr<Stream> stream, Sink sink);
  // Deflates `input` with zlib's `flush`, handing every full or final block to the sink.
  Status Step(std::string_view input, int flush);

  std::unique_ptr<Stream> stream_;  // zlib's state points at it: it must not move
  Sink sink_;
  std::vector<unsigned char> block_;
  int64_t written_ = 0;
};

}  // namespace talmora::archive
