// Intra prediction of VP8 key frames. Every function writes its prediction into the picture
// at `dst` and reads the already reconstructed neighbours around it there: the row above and
// the column to the left, which the caller's planes carry as a border of 127 above the picture
// and 129 left of it, as the format assumes outside the picture.
#pragma once

#include <cstdint>

#include "render/vp8_tables.h"

namespace talmora::render::vp8 {

// A 16×16 luma or 8×8 chroma block (`size`) in one of the four whole-block modes. DC prediction
// averages only the neighbours inside the picture, hence the two flags.
void PredictBlock(MacroblockMode mode, int size, uint8_t* dst, int stride, bool has_above,
                  bool has_left);

// One 4×4 luma subblock: `above` holds the eight pixels above it and to its right, with the
// corner pixel at above[-1]; the column to its left is read from the picture.
void PredictSubblock(SubblockMode mode, const uint8_t* above, uint8_t* dst, int stride);

}  // namespace talmora::render::vp8
