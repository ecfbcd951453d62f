// The decoded 4:2:0 planes of a lossy picture to opaque RGBA: BT.601 "studio swing" colours
// (Y 16–235, chroma 16–240), as VP8 defines its colour space, with the chroma upsampled
// bilinearly (the 9-3-3-1 "fancy" filter: each chroma sample sits between four luma pixels).
// The result is the same as libwebp's RGBA, byte for byte.
#pragma once

#include <cstdint>

#include "render/vp8_decoder.h"

namespace talmora::render {

// Writes yuv.width × yuv.height pixels, 4 bytes each, to `rgba` (rows `stride` bytes apart).
void YuvToRgba(const vp8::YuvImage& yuv, uint8_t* rgba, int stride);

}  // namespace talmora::render
