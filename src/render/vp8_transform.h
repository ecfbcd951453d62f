// The inverse transforms of VP8, exactly as the format defines their integer arithmetic: the
// Walsh-Hadamard transform that carries the luma DC values of a macroblock, and the 4×4 DCT
// whose residue is added to the prediction.
#pragma once

#include <cstdint>

namespace talmora::render::vp8 {

// The 16 dequantized Y2 coefficients to the DC coefficient of each of the 16 luma blocks.
void InverseWht(const int16_t input[16], int16_t output[16]);

// Adds the inverse DCT of `coefficients` (dequantized, in raster order) to the 4×4 pixels at
// `dst`, clamping each to 0–255.
void InverseDctAdd(const int16_t coefficients[16], uint8_t* dst, int stride);

}  // namespace talmora::render::vp8
