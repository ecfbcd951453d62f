/*
 * Pushes one entry's bytes through zlib into a fixed block and hands the sink whatever each pass
 * leaves in it. Write, Flush and Finish differ only in the flush mode they give Step, which owns
 * the output loop and the error state. A failure in zlib or the sink drops stream_, and a null
 * stream_ makes each later Step fail at once. Finish comes last, after the Write and Flush calls.
 */
#include "archive/deflater.h"

#include <zlib.h>

#include <algorithm>
#include <string>

namespace talmora::archive {
namespace {

constexpr size_t kDeflateBlock = 256 * 1024;
// zlib counts its input in 32 bits.
constexpr size_t kMaxDeflateInput = size_t{1} << 30;

}  // namespace

struct Deflater::Stream {
  z_stream z{};
  ~Stream() { deflateEnd(&z); }
};

Result<Deflater> Deflater::Create(Sink sink) {
  auto stream = std::make_unique<Stream>();
  // Negative window bits select raw deflate with the full 32 KiB window.
  if (deflateInit2(&stream->z, kDeflateLevel, Z_DEFLATED, -MAX_WBITS, kDeflateMemoryLevel,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    // deflateEnd on a stream that never started is harmless.
    return Fail("deflate: out of memory");
  }
  return Deflater(std::move(stream), std::move(sink));
}

Deflater::Deflater(std::unique_ptr<Stream> stream, Sink sink)
    : stream_(std::move(stream)), sink_(std::move(sink)), block_(kDeflateBlock) {}

Deflater::~Deflater() = default;
Deflater::Deflater(Deflater&&) noexcept = default;

Status Deflater::Write(std::string_view data) {
  while (!data.empty()) {
    // A 3 GiB view goes in as three pieces of 1 GiB; empty data never reaches Step.
    const std::string_view piece = data.substr(0, std::min(data.size(), kMaxDeflateInput));
    if (auto deflated = Step(piece, Z_NO_FLUSH); !deflated) return deflated;
    data.remove_prefix(piece.size());
  }
  return {};
}

Status Deflater::Flush() { return Step({}, Z_SYNC_FLUSH); }

Status Deflater::Finish() { return Step({}, Z_FINISH); }

Status Deflater::Step(std::string_view input, int flush) {
  if (!stream_) return Fail("deflate: stopped by an earlier error");
  z_stream& z = stream_->z;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  z.avail_in = static_cast<uInt>(input.size());
  // Whatever the flush, a call that filled the whole block may have more to give.
  do {
    z.next_out = block_.data();
    z.avail_out = static_cast<uInt>(block_.size());
    const int result = deflate(&z, flush);
    // Z_BUF_ERROR passes: it only says that no progress was possible, as on the extra pass after
    // output that ended exactly at the block's end.
    if (result == Z_STREAM_ERROR) {
      stream_.reset();
      return Fail("deflate: error " + std::to_string(result));
    }
    const size_t made = block_.size() - z.avail_out;
    if (made > 0) {
      written_ += static_cast<int64_t>(made);
      if (auto sent = sink_({reinterpret_cast<const char*>(block_.data()), made}); !sent) {
        stream_.reset();
        return sent;
      }
    }
  } while (z.avail_out == 0);
  return {};
}

}  // namespace talmora::archive
