// The loop filter of VP8, normal and simple, over a whole reconstructed frame: it runs after
// every macroblock is predicted and summed, since prediction reads the unfiltered pixels.
#pragma once

#include <cstdint>
#include <vector>

namespace talmora::render::vp8 {

struct FilterParams {
  int level = 0;       // 0–63; 0 leaves the macroblock's edges alone
  bool inner = false;  // whether the edges between its subblocks are filtered too
};

// A plane of the frame: `origin` is its top-left pixel, rows `stride` bytes apart.
struct PlaneView {
  uint8_t* origin;
  int stride;
};

// Filters the frame of mb_cols × mb_rows macroblocks in raster order, each with its own
// `params` entry. The simple filter touches the luma plane alone.
void LoopFilterFrame(PlaneView y, PlaneView u, PlaneView v, int mb_cols, int mb_rows,
                     const std::vector<FilterParams>& params, bool simple, int sharpness);

}  // namespace talmora::render::vp8
