// Inflating one chunk of a deflated entry written in chunks (archive/zip_writer.h): its
// compressed bytes begin on a byte boundary and may refer back to the 32 KiB of the file before
// the chunk, which the caller has (the chunks before it are in place, verified, before it is
// fetched) and hands in as the dictionary. An entry written with a fresh window at each chunk
// inflates the same way. The chunk's whole output is held: a chunk is at most
// kMaxChunkSizeLimit.
//
// Errors: "chunk does not inflate: zlib error N", "chunk inflates to other than N bytes".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace talmora::archive {

// How much of the file before a chunk its compressed bytes may refer to: deflate's window.
inline constexpr int64_t kChunkDictionarySize = 32 * 1024;

// The `length` bytes that `compressed` inflates to after `before`, the file's bytes before the
// chunk (its last kChunkDictionarySize count; "" for the first chunk); fails when they inflate to
// more or fewer, or not at all.
Result<std::string> InflateChunk(std::string_view compressed, uint32_t length,
                                 std::string_view before);

}  // namespace talmora::archive
