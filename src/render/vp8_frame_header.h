// The header of a VP8 key frame: the ten uncompressed bytes (frame tag, start code, size) and
// the fields at the head of the first partition that hold for the whole frame. Inter frames
// are refused: a still picture is one key frame.
#pragma once

#include <cstdint>
#include <span>

#include "base/error.h"
#include "render/vp8_bool_decoder.h"
#include "render/vp8_tables.h"

namespace talmora::render::vp8 {

// The largest picture accepted, per side. The format allows 16383; the launcher's pictures are
// at most 1920 × 1080, and a cap well above that keeps a hostile header from asking for
// hundreds of megabytes of planes.
inline constexpr int kMaxDimension = 4096;

struct FrameTag {
  int width = 0;
  int height = 0;
  std::span<const uint8_t> first_partition;
  std::span<const uint8_t> rest;  // the partition sizes and the token partitions
};

struct Segmentation {
  bool enabled = false;
  bool update_map = false;
  bool absolute = false;  // the values below replace the frame's instead of adjusting them
  int quantizer[4] = {};
  int filter_level[4] = {};
  uint8_t tree_probs[3] = {255, 255, 255};
};

struct FrameHeader {
  Segmentation segmentation;
  bool simple_filter = false;
  int filter_level = 0;
  int sharpness = 0;
  bool filter_deltas = false;
  int ref_filter_delta[4] = {};
  int mode_filter_delta[4] = {};
  int partition_count = 1;
  int base_quantizer = 0;
  int y_dc_delta = 0, y2_dc_delta = 0, y2_ac_delta = 0, uv_dc_delta = 0, uv_ac_delta = 0;
  TokenProbs token_probs = {};
  bool skip_enabled = false;
  uint8_t skip_prob = 0;
};

// The frame tag and key-frame header of `frame`, a whole VP8 frame. Errors: "not a key frame",
// "unsupported version", "bad start code", "bad size" (zero, or above kMaxDimension), "first
// partition truncated" (its size runs past the data), "truncated header" (fewer than 10 bytes).
Result<FrameTag> ReadFrameTag(std::span<const uint8_t> frame);

// The frame-wide fields at the head of the first partition, read with `d`, which then stands at
// the first macroblock's modes. Error: "truncated header" when `d` ran out of data.
Result<FrameHeader> ReadFrameHeader(BoolDecoder& d);

}  // namespace talmora::render::vp8
