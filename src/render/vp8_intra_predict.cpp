/*
 * Fills a block with pixels predicted from neighbours already reconstructed in the same plane; the
 * caller then adds the residue on top. Whole blocks are written straight into the picture, while
 * 4×4 subblocks are composed in a local array and copied out at the end. The directional subblock
 * modes run rounded averages of two or three pixels along the neighbouring edge. Blocks must come
 * in raster order, each finished before the next is predicted from it.
 */
#include "render/vp8_intra_predict.h"

#include <algorithm>
#include <cstring>

namespace talmora::render::vp8 {

namespace {

uint8_t Clamp255(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }
// The middle pixel counts twice and the sum is rounded to nearest: 10, 20, 40 gives (90 + 2) >> 2
// = 23.
uint8_t Avg3(int x, int y, int z) { return static_cast<uint8_t>((x + y + y + z + 2) >> 2); }
uint8_t Avg2(int x, int y) { return static_cast<uint8_t>((x + y + 1) >> 1); }

}  // namespace

void PredictBlock(MacroblockMode mode, int size, uint8_t* dst, int stride, bool has_above,
                  bool has_left) {
  const uint8_t* above = dst - stride;
  switch (mode) {
    case kDcPred: {
      // The base-2 logarithm of the pixels on one edge. Two edges hold twice as many, hence shift
      // + 1: at size 16, 32 pixels are summed, 16 is added and the shift is 5. With neither edge
      // the value stays 128.
      const int shift = size == 16 ? 4 : 3;
      int value = 128;
      int sum = 0;
      if (has_above && has_left) {
        for (int i = 0; i < size; ++i) sum += above[i] + dst[i * stride - 1];
        value = (sum + (1 << shift)) >> (shift + 1);
      } else if (has_above) {
        for (int i = 0; i < size; ++i) sum += above[i];
        value = (sum + (1 << (shift - 1))) >> shift;
      } else if (has_left) {
        for (int i = 0; i < size; ++i) sum += dst[i * stride - 1];
        value = (sum + (1 << (shift - 1))) >> shift;
      }
      for (int y = 0; y < size; ++y) std::memset(dst + y * stride, value, size);
      return;
    }
    case kVPred:
      for (int y = 0; y < size; ++y) std::memcpy(dst + y * stride, above, size);
      return;
    case kHPred:
      for (int y = 0; y < size; ++y) std::memset(dst + y * stride, dst[y * stride - 1], size);
      return;
    default: {  // kTmPred
      const int corner = above[-1];
      for (int y = 0; y < size; ++y) {
        // The same for a whole row, so only above[x] varies: left 200, corner 100 and above 180
        // make 280, which clamps to 255.
        const int left = dst[y * stride - 1] - corner;
        for (int x = 0; x < size; ++x) dst[y * stride + x] = Clamp255(left + above[x]);
      }
      return;
    }
  }
}

void PredictSubblock(SubblockMode mode, const uint8_t* above, uint8_t* dst, int stride) {
  const uint8_t* a = above;
  const int l[4] = {dst[-1], dst[stride - 1], dst[2 * stride - 1], dst[3 * stride - 1]};
  const int p = above[-1];
  // The edge from the bottom-left to the top-right: L[3], L[2], L[1], L[0], P, A[0] … A[3].
  const int e[9] = {l[3], l[2], l[1], l[0], p, a[0], a[1], a[2], a[3]};
  uint8_t b[4][4];
  switch (mode) {
    case kBDcPred: {
      // Half of the eight pixels summed, so that the shift by 3 rounds to nearest.
      int v = 4;
      for (int i = 0; i < 4; ++i) v += a[i] + l[i];
      for (auto& row : b) std::memset(row, v >> 3, 4);
      break;
    }
    case kBTmPred:
      for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) b[r][c] = Clamp255(l[r] + a[c] - p);
      }
      break;
    case kBVePred:
      for (int c = 0; c < 4; ++c) {
        b[0][c] = b[1][c] = b[2][c] = b[3][c] = Avg3(c == 0 ? p : a[c - 1], a[c], a[c + 1]);
      }
      break;
    case kBHePred: {
      const uint8_t rows[4] = {Avg3(p, l[0], l[1]), Avg3(l[0], l[1], l[2]), Avg3(l[1], l[2], l[3]),
                               Avg3(l[2], l[3], l[3])};
      for (int r = 0; r < 4; ++r) std::memset(b[r], rows[r], 4);
      break;
    }
    // Pixels of equal row + column share the average centred on a[row + column + 1]; the last one
    // repeats a[7], where the row above ends.
    case kBLdPred:
      b[0][0] = Avg3(a[0], a[1], a[2]);
      b[0][1] = b[1][0] = Avg3(a[1], a[2], a[3]);
      b[0][2] = b[1][1] = b[2][0] = Avg3(a[2], a[3], a[4]);
      b[0][3] = b[1][2] = b[2][1] = b[3][0] = Avg3(a[3], a[4], a[5]);
      b[1][3] = b[2][2] = b[3][1] = Avg3(a[4], a[5], a[6]);
      b[2][3] = b[3][2] = Avg3(a[5], a[6], a[7]);
      b[3][3] = Avg3(a[6], a[7], a[7]);
      break;
    // Each average is centred on e[4 - row + column], so the main diagonal is centred on the
    // corner pixel.
    case kBRdPred:
      b[3][0] = Avg3(e[0], e[1], e[2]);
      b[3][1] = b[2][0] = Avg3(e[1], e[2], e[3]);
      b[3][2] = b[2][1] = b[1][0] = Avg3(e[2], e[3], e[4]);
      b[3][3] = b[2][2] = b[1][1] = b[0][0] = Avg3(e[3], e[4], e[5]);
      b[2][3] = b[1][2] = b[0][1] = Avg3(e[4], e[5], e[6]);
      b[1][3] = b[0][2] = Avg3(e[5], e[6], e[7]);
      b[0][3] = Avg3(e[6], e[7], e[8]);
      break;
    case kBVrPred:
      b[3][0] = Avg3(e[1], e[2], e[3]);
      b[2][0] = Avg3(e[2], e[3], e[4]);
      b[3][1] = b[1][0] = Avg3(e[3], e[4], e[5]);
      b[2][1] = b[0][0] = Avg2(e[4], e[5]);
      b[3][2] = b[1][1] = Avg3(e[4], e[5], e[6]);
      b[2][2] = b[0][1] = Avg2(e[5], e[6]);
      b[3][3] = b[1][2] = Avg3(e[5], e[6], e[7]);
      b[2][3] = b[0][2] = Avg2(e[6], e[7]);
      b[1][3] = Avg3(e[6], e[7], e[8]);
      b[0][3] = Avg2(e[7], e[8]);
      break;
    case kBVlPred:
      b[0][0] = Avg2(a[0], a[1]);
      b[1][0] = Avg3(a[0], a[1], a[2]);
      b[2][0] = b[0][1] = Avg2(a[1], a[2]);
      b[1][1] = b[3][0] = Avg3(a[1], a[2], a[3]);
      b[2][1] = b[0][2] = Avg2(a[2], a[3]);
      b[3][1] = b[1][2] = Avg3(a[2], a[3], a[4]);
      b[2][2] = b[0][3] = Avg2(a[3], a[4]);
      b[3][2] = b[1][3] = Avg3(a[3], a[4], a[5]);
      // The rest of this row takes averages of two pixels, but its last pixel takes three;
      // bit-exact output depends on keeping this irregularity.
      b[2][3] = Avg3(a[4], a[5], a[6]);
      b[3][3] = Avg3(a[5], a[6], a[7]);
      break;
    case kBHdPred:
      b[3][0] = Avg2(e[0], e[1]);
      b[3][1] = Avg3(e[0], e[1], e[2]);
      b[2][0] = b[3][2] = Avg2(e[1], e[2]);
      b[2][1] = b[3][3] = Avg3(e[1], e[2], e[3]);
      b[2][2] = b[1][0] = Avg2(e[2], e[3]);
      b[2][3] = b[1][1] = Avg3(e[2], e[3], e[4]);
      b[1][2] = b[0][0] = Avg2(e[3], e[4]);
      b[1][3] = b[0][1] = Avg3(e[3], e[4], e[5]);
      b[0][2] = Avg3(e[4], e[5], e[6]);
      b[0][3] = Avg3(e[5], e[6], e[7]);
      break;
    default:  // kBHuPred
      b[0][0] = Avg2(l[0], l[1]);
      b[0][1] = Avg3(l[0], l[1], l[2]);
      b[0][2] = b[1][0] = Avg2(l[1], l[2]);
      b[0][3] = b[1][1] = Avg3(l[1], l[2], l[3]);
      b[1][2] = b[2][0] = Avg2(l[2], l[3]);
      b[1][3] = b[2][1] = Avg3(l[2], l[3], l[3]);
      // The left column ends at l[3], so the remaining pixels have nothing further down to average
      // and stay flat.
      b[2][2] = b[2][3] = b[3][0] = b[3][1] = b[3][2] = b[3][3] = static_cast<uint8_t>(l[3]);
      break;
  }
  for (int r = 0; r < 4; ++r) std::memcpy(dst + r * stride, b[r], 4);
}

}  // namespace talmora::render::vp8
