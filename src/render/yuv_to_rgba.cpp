#include "render/yuv_to_rgba.h"

#include <algorithm>
#include <vector>

namespace talmora::render {

namespace {

// BT.601 with the studio ranges stretched to 0–255, in 14-bit fixed point:
// 255/219, 1.402·255/224, 0.344136·255/224, 0.714136·255/224, 1.772·255/224. Each product is
// kept to 6 fractional bits (a 16-bit-friendly precision); the offsets fold in the −16 and −128
// of the studio ranges and the final rounding. They are the values with which this arithmetic
// gives libwebp's pixels exactly, found by comparing with it: the pictures then look the same
// whichever decoder made them.
constexpr int kY = 19077, kRv = 26149, kGu = 6419, kGv = 13320, kBu = 33050;
constexpr int kROffset = 14234, kGOffset = 8708, kBOffset = 17685;

int Term(int constant, int sample) { return (constant * sample) >> 8; }
uint8_t Clip(int v) { return static_cast<uint8_t>(std::clamp(v >> 6, 0, 255)); }

// One row of chroma at full width from the chroma rows `near` and `far` (weights 3 and 1),
// and across from the two nearest samples of that blend (weights 3 and 1 again): 9-3-3-1.
// Kept at 16 times the sample value, so the one rounding happens after both directions.
void UpsampleRow(const uint8_t* near, const uint8_t* far, int chroma_width, int width, int* blend,
                 int* out) {
  for (int c = 0; c < chroma_width; ++c) blend[c] = 3 * near[c] + far[c];
  for (int c = 0; c < chroma_width; ++c) {
    const int here = 3 * blend[c];
    // The even pixel lies nearer the sample on its left, the odd one nearer the right one's.
    out[2 * c] = here + blend[c > 0 ? c - 1 : 0];
    if (2 * c + 1 < width) out[2 * c + 1] = here + blend[c + 1 < chroma_width ? c + 1 : c];
  }
}

}  // namespace

void YuvToRgba(const vp8::YuvImage& yuv, uint8_t* rgba, int stride) {
  const int cw = yuv.uv_width(), ch = yuv.uv_height();
  std::vector<int> u_row(yuv.width), v_row(yuv.width), blend(cw);
  for (int y = 0; y < yuv.height; ++y) {
    const int c = y >> 1;
    const int other = (y & 1) ? std::min(c + 1, ch - 1) : std::max(c - 1, 0);
    UpsampleRow(yuv.u.data() + static_cast<size_t>(c) * cw,
                yuv.u.data() + static_cast<size_t>(other) * cw, cw, yuv.width, blend.data(),
                u_row.data());
    UpsampleRow(yuv.v.data() + static_cast<size_t>(c) * cw,
                yuv.v.data() + static_cast<size_t>(other) * cw, cw, yuv.width, blend.data(),
                v_row.data());
    const uint8_t* luma = yuv.y.data() + static_cast<size_t>(y) * yuv.width;
    uint8_t* out = rgba + static_cast<size_t>(y) * stride;
    for (int x = 0; x < yuv.width; ++x, out += 4) {
      const int l = Term(kY, luma[x]);
      const int u = (u_row[x] + 8) >> 4;
      const int v = (v_row[x] + 8) >> 4;
      out[0] = Clip(l + Term(kRv, v) - kROffset);
      out[1] = Clip(l - Term(kGu, u) - Term(kGv, v) + kGOffset);
      out[2] = Clip(l + Term(kBu, u) - kBOffset);
      out[3] = 255;
    }
  }
}

}  // namespace talmora::render
