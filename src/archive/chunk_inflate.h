// Inflating one chunk of a deflated entry written in chunks (archive/zip_writer.h): its
// compressed bytes begin on a byte boundary with a fresh window, so they inflate without the
// bytes before them. The chunk's whole output is held: a chunk is at most kMaxChunkSizeLimit.
//
// Errors: "chunk does not inflate: zlib error N", "chunk inflates to other than N bytes".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace talmora::archive {

// The `length` bytes that `compressed` inflates to; fails when they inflate to more or fewer,
// or not at all.
Result<std::string> InflateChunk(std::string_view compressed, uint32_t length);

}  // namespace talmora::archive
