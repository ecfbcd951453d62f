// Decodes one VP8 key frame (RFC 6386) into its Y, U and V planes: the lossy picture inside a
// WebP file. Prediction, residue and loop filter as the format defines them, so the planes are
// bit-exact with any conforming decoder's.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/error.h"

namespace talmora::render::vp8 {

// 4:2:0 planes of the visible picture, rows packed: chroma is (width + 1) / 2 ×
// (height + 1) / 2.
struct YuvImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> y, u, v;
  int uv_width() const { return (width + 1) / 2; }
  int uv_height() const { return (height + 1) / 2; }
};

// Errors, each "VP8: " and what was wrong: those of ReadFrameTag and ReadFrameHeader, "partition
// sizes run past the data", "truncated partition" (a partition ended well before its
// macroblocks did). Nothing is kept on failure.
Result<YuvImage> DecodeKeyFrame(std::span<const uint8_t> frame);

}  // namespace talmora::render::vp8
