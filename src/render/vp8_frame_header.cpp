#include "render/vp8_frame_header.h"

#include <algorithm>
#include <cstring>

namespace talmora::render::vp8 {

Result<FrameTag> ReadFrameTag(std::span<const uint8_t> frame) {
  if (frame.size() < 10) return Fail("truncated header");
  const uint32_t tag = frame[0] | (frame[1] << 8) | (frame[2] << 16);
  if ((tag & 1) != 0) return Fail("not a key frame");
  if (((tag >> 1) & 7) > 3) return Fail("unsupported version");
  const size_t first_size = tag >> 5;
  if (frame[3] != 0x9d || frame[4] != 0x01 || frame[5] != 0x2a) return Fail("bad start code");
  FrameTag out;
  // The top two bits of each dimension ask for upscaling on display, which does not change
  // the decoded picture; a still image is shown at its coded size.
  out.width = (frame[6] | (frame[7] << 8)) & 0x3fff;
  out.height = (frame[8] | (frame[9] << 8)) & 0x3fff;
  if (out.width == 0 || out.height == 0 || out.width > kMaxDimension ||
      out.height > kMaxDimension) {
    return Fail("bad size");
  }
  const auto after = frame.subspan(10);
  if (first_size > after.size()) return Fail("first partition truncated");
  out.first_partition = after.first(first_size);
  out.rest = after.subspan(first_size);
  return out;
}

namespace {

int OptionalSigned(BoolDecoder& d, int bits) { return d.Flag() ? d.SignedMagnitude(bits) : 0; }

void ReadSegmentation(BoolDecoder& d, Segmentation& s) {
  s.enabled = d.Flag();
  if (!s.enabled) return;
  s.update_map = d.Flag();
  const bool update_data = d.Flag();
  if (update_data) {
    s.absolute = d.Flag();
    for (int& q : s.quantizer) q = OptionalSigned(d, 7);
    for (int& f : s.filter_level) f = OptionalSigned(d, 6);
  }
  if (s.update_map) {
    for (uint8_t& p : s.tree_probs) p = d.Flag() ? static_cast<uint8_t>(d.Literal(8)) : 255;
  }
}

}  // namespace

Result<FrameHeader> ReadFrameHeader(BoolDecoder& d) {
  FrameHeader h;
  d.Flag();  // colour space: only one is defined, and the reserved one decodes the same
  d.Flag();  // clamping: pixels are clamped either way, which a clean stream never notices
  ReadSegmentation(d, h.segmentation);
  h.simple_filter = d.Flag();
  h.filter_level = static_cast<int>(d.Literal(6));
  h.sharpness = static_cast<int>(d.Literal(3));
  h.filter_deltas = d.Flag();
  if (h.filter_deltas && d.Flag()) {
    for (int& delta : h.ref_filter_delta) delta = OptionalSigned(d, 6);
    for (int& delta : h.mode_filter_delta) delta = OptionalSigned(d, 6);
  }
  h.partition_count = 1 << d.Literal(2);
  h.base_quantizer = static_cast<int>(d.Literal(7));
  h.y_dc_delta = OptionalSigned(d, 4);
  h.y2_dc_delta = OptionalSigned(d, 4);
  h.y2_ac_delta = OptionalSigned(d, 4);
  h.uv_dc_delta = OptionalSigned(d, 4);
  h.uv_ac_delta = OptionalSigned(d, 4);
  d.Flag();  // whether the probabilities persist to the next frame: there is none
  std::memcpy(h.token_probs, kDefaultTokenProbs, sizeof(TokenProbs));
  for (int i = 0; i < kBlockTypes; ++i) {
    for (int j = 0; j < kBands; ++j) {
      for (int k = 0; k < kContexts; ++k) {
        for (int t = 0; t < kTokenNodes; ++t) {
          if (d.Read(kTokenUpdateProbs[i][j][k][t])) {
            h.token_probs[i][j][k][t] = static_cast<uint8_t>(d.Literal(8));
          }
        }
      }
    }
  }
  h.skip_enabled = d.Flag();
  if (h.skip_enabled) h.skip_prob = static_cast<uint8_t>(d.Literal(8));
  if (d.Overran()) return Fail("truncated header");
  return h;
}

}  // namespace talmora::render::vp8
