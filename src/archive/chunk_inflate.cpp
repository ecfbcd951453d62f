#include "archive/chunk_inflate.h"

#include <zlib.h>

#include <memory>

namespace talmora::archive {

Result<std::string> InflateChunk(std::string_view compressed, uint32_t length,
                                 std::string_view before) {
  const auto wrong_length = [length] {
    return Fail("chunk inflates to other than " + std::to_string(length) + " bytes");
  };
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return Fail("chunk does not inflate: out of memory");
  const std::unique_ptr<z_stream, int (*)(z_stream*)> end(&z, inflateEnd);
  if (before.size() > static_cast<size_t>(kChunkDictionarySize)) {
    before.remove_prefix(before.size() - static_cast<size_t>(kChunkDictionarySize));
  }
  if (!before.empty() && inflateSetDictionary(&z, reinterpret_cast<const Bytef*>(before.data()),
                                              static_cast<uInt>(before.size())) != Z_OK) {
    return Fail("chunk does not inflate: zlib refused the dictionary");
  }
  // One byte of room more than the chunk: an output that fills it is too long.
  std::string out(static_cast<size_t>(length) + 1, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  z.avail_in = static_cast<uInt>(compressed.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&z, Z_SYNC_FLUSH);
  // A chunk but the last ends on a flush, the last with the stream's end; both leave no input
  // behind.
  if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
    return Fail("chunk does not inflate: zlib error " + std::to_string(result));
  }
  if (z.avail_in != 0 || z.total_out != length) return wrong_length();
  out.resize(length);
  return out;
}

}  // namespace talmora::archive
