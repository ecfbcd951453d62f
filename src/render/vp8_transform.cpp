/*
 * Turns dequantized coefficients into block DCs and pixels using integer adds, shifts and two
 * fixed-point multipliers. Both transforms make one pass down the columns into a 16-value scratch
 * block, then one along its rows that also rounds and divides by 8. InverseDctAdd adds to what
 * `dst` already holds, so the prediction must be there before the call, and a second call would
 * add the residue twice.
 */
#include "render/vp8_transform.h"

#include <algorithm>

namespace talmora::render::vp8 {

namespace {

// sqrt(2)·cos(π/8) − 1 and sqrt(2)·sin(π/8) in 16-bit fixed point.
constexpr int kCosMinusOne = 20091;
// Too large for int16_t, but its product with a 16-bit value still fits an int: 32768 · 35468 is
// 1,162,215,424.
constexpr int kSin = 35468;

uint8_t ClampPixel(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

}  // namespace

void InverseWht(const int16_t input[16], int16_t output[16]) {
  int16_t mid[16];
  for (int i = 0; i < 4; ++i) {
    const int a1 = input[i] + input[12 + i];
    const int b1 = input[4 + i] + input[8 + i];
    const int c1 = input[4 + i] - input[8 + i];
    const int d1 = input[i] - input[12 + i];
    mid[i] = static_cast<int16_t>(a1 + b1);
    mid[4 + i] = static_cast<int16_t>(c1 + d1);
    mid[8 + i] = static_cast<int16_t>(a1 - b1);
    mid[12 + i] = static_cast<int16_t>(d1 - c1);
  }
  for (int i = 0; i < 4; ++i) {
    const int16_t* ip = mid + 4 * i;
    const int a1 = ip[0] + ip[3];
    const int b1 = ip[1] + ip[2];
    const int c1 = ip[1] - ip[2];
    const int d1 = ip[0] - ip[3];
    // Adding 3, where the DCT adds 4, sends an exact half down: a sum of 4 gives 0 and 5 gives 1.
    output[4 * i] = static_cast<int16_t>((a1 + b1 + 3) >> 3);
    output[4 * i + 1] = static_cast<int16_t>((c1 + d1 + 3) >> 3);
    output[4 * i + 2] = static_cast<int16_t>((a1 - b1 + 3) >> 3);
    output[4 * i + 3] = static_cast<int16_t>((d1 - c1 + 3) >> 3);
  }
}

void InverseDctAdd(const int16_t coefficients[16], uint8_t* dst, int stride) {
  bool dc_only = true;
  // Stops at the first nonzero AC coefficient. An all-zero block also takes the short path and
  // adds (0 + 4) >> 3 = 0.
  for (int i = 1; i < 16 && dc_only; ++i) dc_only = coefficients[i] == 0;
  if (dc_only) {
    // Both passes then give every pixel the same value: the common case of flat blocks.
    const int dc = (coefficients[0] + 4) >> 3;
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 4; ++x) dst[y * stride + x] = ClampPixel(dst[y * stride + x] + dc);
    }
    return;
  }
  // Both passes keep their values in 16 bits, as the format does: a hostile stream's huge
  // coefficients then wrap instead of overflowing the products below.
  int16_t mid[16];
  for (int i = 0; i < 4; ++i) {
    const int i0 = coefficients[i], i4 = coefficients[4 + i];
    const int i8 = coefficients[8 + i], i12 = coefficients[12 + i];
    const int a1 = i0 + i8;
    const int b1 = i0 - i8;
    // The whole part of the cosine factor is added outside the shift: i4 = 100 gives 100 + 30 in
    // d1 and 54 in c1. A single multiplier of 85627 could overflow an int.
    const int c1 = ((i4 * kSin) >> 16) - (i12 + ((i12 * kCosMinusOne) >> 16));
    const int d1 = (i4 + ((i4 * kCosMinusOne) >> 16)) + ((i12 * kSin) >> 16);
    mid[i] = static_cast<int16_t>(a1 + d1);
    mid[12 + i] = static_cast<int16_t>(a1 - d1);
    mid[4 + i] = static_cast<int16_t>(b1 + c1);
    mid[8 + i] = static_cast<int16_t>(b1 - c1);
  }
  for (int i = 0; i < 4; ++i) {
    const int16_t* ip = mid + 4 * i;
    const int a1 = ip[0] + ip[2];
    const int b1 = ip[0] - ip[2];
    const int c1 = ((ip[1] * kSin) >> 16) - (ip[3] + ((ip[3] * kCosMinusOne) >> 16));
    const int d1 = (ip[1] + ((ip[1] * kCosMinusOne) >> 16)) + ((ip[3] * kSin) >> 16);
    uint8_t* row = dst + i * stride;
    // The clamp follows the sum, so 250 plus a residue of 10 is stored as 255 instead of wrapping
    // to 4.
    row[0] = ClampPixel(row[0] + static_cast<int16_t>((a1 + d1 + 4) >> 3));
    row[3] = ClampPixel(row[3] + static_cast<int16_t>((a1 - d1 + 4) >> 3));
    row[1] = ClampPixel(row[1] + static_cast<int16_t>((b1 + c1 + 4) >> 3));
    row[2] = ClampPixel(row[2] + static_cast<int16_t>((b1 - c1 + 4) >> 3));
  }
}

}  // namespace talmora::render::vp8
