// The RIFF container of a WebP file, as far as a still lossy picture needs it: the simple form
// (one "VP8 " chunk) and the extended form ("VP8X" with metadata chunks around the "VP8 "
// chunk). Animation, alpha and lossless pictures are refused by name.
#pragma once

#include <cstdint>
#include <span>

#include "base/error.h"

namespace talmora::render {

// The VP8 frame inside `file`. Errors, each "WebP: " and what was wrong: "not a RIFF WebP
// file", "truncated file" (a size runs past the data), "animation is not supported", "alpha is
// not supported", "lossless pictures are not supported", "no picture", "canvas and picture
// sizes differ" (the extended header's size against the frame's). The span points into `file`.
Result<std::span<const uint8_t>> FindVp8Frame(std::span<const uint8_t> file);

}  // namespace talmora::render
