/*
 * Smooths block edges in place, macroblock by macroblock in raster order, once the whole picture
 * is reconstructed, because prediction works from unfiltered pixels. Each macroblock's level and
 * the frame's sharpness become thresholds, and a position on an edge is changed only if the
 * differences around it stay within them. Later edges read pixels that earlier ones have changed,
 * so the order of macroblocks and edges is part of the result.
 */
#include "render/vp8_loop_filter.h"

#include <algorithm>
#include <cstdlib>

namespace talmora::render::vp8 {

namespace {

// Pixel arithmetic in signed 8 bits, as the filters are defined.
int Clamp8(int v) { return std::clamp(v, -128, 127); }
int ToSigned(uint8_t v) { return v - 128; }
uint8_t ToPixel(int v) { return static_cast<uint8_t>(Clamp8(v) + 128); }

// Thresholds for one kind of edge: edge bounds the step across it, interior the differences
// between neighbours on each side, and hev the contrast above which only p0 and q0 move.
struct Limits {
  int edge;
  int interior;
  int hev;
};

// Moves p0 and q0 towards each other; `outer` adds the outer taps p1 - q1. Returns the step
// subtracted from q0.
int CommonAdjust(bool outer, uint8_t* p, int step) {
  const int p1 = ToSigned(p[-2 * step]), p0 = ToSigned(p[-step]);
  const int q0 = ToSigned(p[0]), q1 = ToSigned(p[step]);
  int a = Clamp8((outer ? Clamp8(p1 - q1) : 0) + 3 * (q0 - p0));
  // The two sides round differently: an a of 4 moves q0 by 1 and p0 by 0. With p1 = p0 = 100, q0 =
  // q1 = 108 and outer set, a is 24 - 8 = 16, both steps are 2 and the edge becomes 102, 106.
  const int b = Clamp8(a + 3) >> 3;
  a = Clamp8(a + 4) >> 3;
  p[0] = ToPixel(q0 - a);
  p[-step] = ToPixel(p0 + b);
  return a;
}

bool EdgeBelow(const uint8_t* p, int step, int limit) {
  return std::abs(p[-step] - p[0]) * 2 + std::abs(p[-2 * step] - p[step]) / 2 <= limit;
}

bool FilterYes(const uint8_t* p, int step, const Limits& l) {
  const int p3 = p[-4 * step], p2 = p[-3 * step], p1 = p[-2 * step], p0 = p[-step];
  const int q0 = p[0], q1 = p[step], q2 = p[2 * step], q3 = p[3 * step];
  const int i = l.interior;
  return EdgeBelow(p, step, l.edge) && std::abs(p3 - p2) <= i && std::abs(p2 - p1) <= i &&
         std::abs(p1 - p0) <= i && std::abs(q3 - q2) <= i && std::abs(q2 - q1) <= i &&
         std::abs(q1 - q0) <= i;
}

bool HighEdgeVariance(const uint8_t* p, int step, int threshold) {
  return std::abs(p[-2 * step] - p[-step]) > threshold || std::abs(p[step] - p[0]) > threshold;
}

// `p` is the first pixel after the edge of the first segment; `step` crosses the edge, `along`
// moves to the next segment.
void SimpleEdge(uint8_t* p, int step, int along, int count, int limit) {
  for (int k = 0; k < count; ++k, p += along) {
    if (EdgeBelow(p, step, limit)) CommonAdjust(true, p, step);
  }
}

void SubblockEdge(uint8_t* p, int step, int along, int count, const Limits& l) {
  for (int k = 0; k < count; ++k, p += along) {
    if (!FilterYes(p, step, l)) continue;
    // Must be measured before CommonAdjust, which changes p0 and q0.
    const bool hev = HighEdgeVariance(p, step, l.hev);
    // Half the step, rounded up, for the outer pixels: a step of 3 moves p1 and q1 by 2.
    const int a = (CommonAdjust(hev, p, step) + 1) >> 1;
    if (!hev) {
      p[step] = ToPixel(ToSigned(p[step]) - a);
      p[-2 * step] = ToPixel(ToSigned(p[-2 * step]) + a);
    }
  }
}

void MacroblockEdge(uint8_t* p, int step, int along, int count, const Limits& l) {
  for (int k = 0; k < count; ++k, p += along) {
    if (!FilterYes(p, step, l)) continue;
    if (HighEdgeVariance(p, step, l.hev)) {
      CommonAdjust(true, p, step);
      continue;
    }
    const int p2 = ToSigned(p[-3 * step]), p1 = ToSigned(p[-2 * step]), p0 = ToSigned(p[-step]);
    const int q0 = ToSigned(p[0]), q1 = ToSigned(p[step]), q2 = ToSigned(p[2 * step]);
    const int w = Clamp8(Clamp8(p1 - q1) + 3 * (q0 - p0));
    // The correction fades with distance from the edge, by 27, 18 and 9 parts in 128: w = 64 moves
    // the three pairs by 13, 9 and 4.
    int a = Clamp8((27 * w + 63) >> 7);
    p[0] = ToPixel(q0 - a);
    p[-step] = ToPixel(p0 + a);
    a = Clamp8((18 * w + 63) >> 7);
    p[step] = ToPixel(q1 - a);
    p[-2 * step] = ToPixel(p1 + a);
    a = Clamp8((9 * w + 63) >> 7);
    p[2 * step] = ToPixel(q2 - a);
    p[-3 * step] = ToPixel(p2 + a);
  }
}

int InteriorLimit(int level, int sharpness) {
  int limit = level;
  if (sharpness > 0) {
    // Level 40 at sharpness 5 becomes 10 here, and the cap of 9 - 5 then makes it 4.
    limit >>= sharpness > 4 ? 2 : 1;
    limit = std::min(limit, 9 - sharpness);
  }
  return std::max(limit, 1);
}

// The normal filter of one macroblock's edges in one plane of `size` pixels a side.
void NormalMacroblock(PlaneView plane, int mb_x, int mb_y, int size, const FilterParams& f,
                      const Limits& mb, const Limits& sub) {
  uint8_t* block = plane.origin + mb_y * size * plane.stride + mb_x * size;
  const int s = plane.stride;
  // The picture's own left and top borders are skipped, as no macroblock lies across them.
  if (mb_x > 0) MacroblockEdge(block, 1, s, size, mb);
  if (f.inner) {
    for (int x = 4; x < size; x += 4) SubblockEdge(block + x, 1, s, size, sub);
  }
  if (mb_y > 0) MacroblockEdge(block, s, 1, size, mb);
  if (f.inner) {
    for (int y = 4; y < size; y += 4) SubblockEdge(block + y * s, s, 1, size, sub);
  }
}

}  // namespace

void LoopFilterFrame(PlaneView y, PlaneView u, PlaneView v, int mb_cols, int mb_rows,
                     const std::vector<FilterParams>& params, bool simple, int sharpness) {
  for (int mb_y = 0; mb_y < mb_rows; ++mb_y) {
    for (int mb_x = 0; mb_x < mb_cols; ++mb_x) {
      const FilterParams& f = params[static_cast<size_t>(mb_y) * mb_cols + mb_x];
      // Needed as a separate case, since the limits computed below would be above zero even at
      // level 0.
      if (f.level == 0) continue;
      const int interior = InteriorLimit(f.level, sharpness);
      const int hev = f.level >= 40 ? 2 : f.level >= 15 ? 1 : 0;
      // Macroblock edges get an edge limit 4 higher than inner ones: level 20 at sharpness 0 gives
      // 64 against 60.
      const Limits mb{(f.level + 2) * 2 + interior, interior, hev};
      const Limits sub{f.level * 2 + interior, interior, hev};
      // The simple filter uses the edge limit alone and leaves chroma as it was reconstructed.
      if (simple) {
        uint8_t* block = y.origin + mb_y * 16 * y.stride + mb_x * 16;
        const int s = y.stride;
        if (mb_x > 0) SimpleEdge(block, 1, s, 16, mb.edge);
        if (f.inner) {
          for (int x = 4; x < 16; x += 4) SimpleEdge(block + x, 1, s, 16, sub.edge);
        }
        if (mb_y > 0) SimpleEdge(block, s, 1, 16, mb.edge);
        if (f.inner) {
          for (int r = 4; r < 16; r += 4) SimpleEdge(block + r * s, s, 1, 16, sub.edge);
        }
        continue;
      }
      NormalMacroblock(y, mb_x, mb_y, 16, f, mb, sub);
      NormalMacroblock(u, mb_x, mb_y, 8, f, mb, sub);
      NormalMacroblock(v, mb_x, mb_y, 8, f, mb, sub);
    }
  }
}

}  // namespace talmora::render::vp8
