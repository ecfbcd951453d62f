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

// One row of chroma at full width: the two chroma rows `near` and `far` (weights 3 and 1)
// filtered across, each output sample with weights 3 and 1 horizontally too. Kept at 16 times
// the sample value, so the one rounding happens after both directions.
void UpsampleRow(const uint8_t* near, const uint8_t* far, int chroma_width, int width, int* out) {
  for (int x = 0; x < width; ++x) {
    const int c = x >> 1;
    // Even pixels lie closer to the chroma sample on their left, odd ones to the right's.
    const int other = (x & 1) ? std::min(c + 1, chroma_width - 1) : std::max(c - 1, 0);
    out[x] = 9 * near[c] + 3 * near[other] + 3 * far[c] + far[other];
  }
}

}  // namespace

void YuvToRgba(const vp8::YuvImage& yuv, uint8_t* rgba, int stride) {
  const int cw = yuv.uv_width(), ch = yuv.uv_height();
  std::vector<int> u_row(yuv.width), v_row(yuv.width);
  for (int y = 0; y < yuv.height; ++y) {
    const int c = y >> 1;
    const int other = (y & 1) ? std::min(c + 1, ch - 1) : std::max(c - 1, 0);
    UpsampleRow(yuv.u.data() + static_cast<size_t>(c) * cw,
                yuv.u.data() + static_cast<size_t>(other) * cw, cw, yuv.width, u_row.data());
    UpsampleRow(yuv.v.data() + static_cast<size_t>(c) * cw,
                yuv.v.data() + static_cast<size_t>(other) * cw, cw, yuv.width, v_row.data());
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
