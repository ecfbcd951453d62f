// Content-defined chunks: a file is cut where a rolling gear hash of its last 64 bytes has a run
// of zero bits, in the FastCDC manner, so that a boundary depends on the bytes just before it
// and not on its offset. An insertion or a deletion then moves no boundary beyond the chunk it
// falls in (and at most the next, until the cut points meet again): the chunks after it keep
// their bytes and their hashes. The publisher cuts a file this way when it packs it; a client
// cuts its local files with the same parameters to find the chunks it already has.
//
// Normalised chunking: below the average size a cut needs two more zero bits than the average
// implies, above it two fewer, which keeps most chunks near the average. No chunk is shorter
// than the minimum (but a file's last) or longer than the maximum.
//
// The gear table, the hash and the masks are part of the chunk index's format (README.md): a
// change to any of them is a new format version. A chunker belongs to one task.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/sha256.h"

namespace talmora::archive {

struct ChunkParams {
  uint32_t min_size = 16 * 1024;
  uint32_t avg_size = 64 * 1024;
  uint32_t max_size = 256 * 1024;
  friend bool operator==(const ChunkParams&, const ChunkParams&) = default;
};

// One chunk of a file: where its bytes lie in the file, where its compressed bytes lie in the
// data of the file's ZIP entry (the same place for a stored entry), and the SHA-256 of its bytes.
struct FileChunk {
  int64_t offset = 0;
  uint32_t length = 0;
  int64_t compressed_offset = 0;
  uint32_t compressed_length = 0;
  Sha256::Digest sha256{};
  friend bool operator==(const FileChunk&, const FileChunk&) = default;
};

// The parameters the publisher cuts with, and the smallest file it cuts at all.
inline constexpr ChunkParams kDefaultChunkParams{};
inline constexpr int64_t kMinChunkedFileSize = 1024 * 1024;
// The largest chunk any parameters may ask for: what one chunk costs a reader in memory.
inline constexpr uint32_t kMaxChunkSizeLimit = 4 * 1024 * 1024;

// Parameters a chunker can cut with: 64 <= min < avg < max <= kMaxChunkSizeLimit, avg a power of
// two of at least 256. Fails with "chunk parameters MIN/AVG/MAX are not usable".
Status CheckChunkParams(const ChunkParams& params);

class Chunker {
 public:
  // `params` must pass CheckChunkParams.
  explicit Chunker(const ChunkParams& params);

  // Looks for the end of the current chunk in `data`, the next bytes of the file: the count of
  // bytes of `data` up to and including it, or data.size() when the chunk goes on past them.
  // `ended` tells which. The bytes taken are part of the chunk either way.
  size_t Find(std::string_view data, bool& ended);

  // The lengths of the chunks of `data`, a whole file, in order.
  static std::vector<uint32_t> Cut(const ChunkParams& params, std::string_view data);

 private:
  ChunkParams params_;
  uint64_t mask_small_;  // before the average size: harder
  uint64_t mask_large_;  // after it: easier
  uint64_t hash_ = 0;
  uint32_t length_ = 0;  // bytes of the current chunk so far
};

}  // namespace talmora::archive
