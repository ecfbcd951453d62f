#include "render/vp8_decoder.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "render/vp8_bool_decoder.h"
#include "render/vp8_frame_header.h"
#include "render/vp8_intra_predict.h"
#include "render/vp8_loop_filter.h"
#include "render/vp8_tables.h"
#include "render/vp8_transform.h"

namespace talmora::render::vp8 {

namespace {

// A plane of whole macroblocks with a border: one row above (127), one column to the left
// (129), and four columns to the right, where a macroblock row's last row is repeated so that
// the rightmost subblocks of the next row have pixels above and to their right.
class Plane {
 public:
  Plane(int width, int height, int right)
      : stride_(1 + width + right), data_(static_cast<size_t>(stride_) * (height + 1), 0) {
    std::memset(data_.data(), 127, stride_);
    for (int y = 1; y <= height; ++y) data_[static_cast<size_t>(y) * stride_] = 129;
  }
  uint8_t* At(int x, int y) {
    return data_.data() + static_cast<ptrdiff_t>(y + 1) * stride_ + x + 1;
  }
  int stride() const { return stride_; }

 private:
  int stride_;
  std::vector<uint8_t> data_;
};

// Dequantization factors of one segment.
struct Quant {
  int y_dc, y_ac, y2_dc, y2_ac, uv_dc, uv_ac;
};

Quant QuantFor(int q, const FrameHeader& h) {
  auto at = [](const int* table, int index) { return table[std::clamp(index, 0, 127)]; };
  Quant out;
  out.y_dc = at(kDcQuant, q + h.y_dc_delta);
  out.y_ac = at(kAcQuant, q);
  out.y2_dc = at(kDcQuant, q + h.y2_dc_delta) * 2;
  out.y2_ac = std::max(at(kAcQuant, q + h.y2_ac_delta) * 155 / 100, 8);
  out.uv_dc = std::min(at(kDcQuant, q + h.uv_dc_delta), 132);
  out.uv_ac = at(kAcQuant, q + h.uv_ac_delta);
  return out;
}

using BandProbs = uint8_t[kBands][kContexts][kTokenNodes];

// Reads one block's tokens from position `first`, writing the dequantized coefficients in
// raster order. Returns the position after the last token before end-of-block (so `first`
// when the block is empty).
int ReadCoefficients(BoolDecoder& d, const BandProbs& probs, int context, int first, int dc, int ac,
                     int16_t* out) {
  int i = first;
  const uint8_t* p = probs[kCoefficientBands[i]][context];
  if (!d.Read(p[0])) return i;
  while (i < 16) {
    if (!d.Read(p[1])) {  // a zero: the next token cannot be end-of-block
      p = probs[kCoefficientBands[++i]][0];
      continue;
    }
    int value;
    int next_context = 2;
    if (!d.Read(p[2])) {
      value = 1;
      next_context = 1;
    } else if (!d.Read(p[3])) {
      value = !d.Read(p[4]) ? 2 : 3 + d.Read(p[5]);
    } else if (!d.Read(p[6])) {
      if (!d.Read(p[7])) {
        value = kCategoryBase[0] + d.Read(kCategoryProbs[0][0]);
      } else {
        value = kCategoryBase[1] + 2 * d.Read(kCategoryProbs[1][0]);
        value += d.Read(kCategoryProbs[1][1]);
      }
    } else {
      const int high = d.Read(p[8]);
      const int category = 2 + 2 * high + d.Read(p[9 + high]);
      int extra = 0;
      for (const uint8_t* c = kCategoryProbs[category]; *c != 0; ++c) extra += extra + d.Read(*c);
      value = kCategoryBase[category] + extra;
    }
    if (d.Flag()) value = -value;
    // Products wrap to 16 bits as the format stores them; only a hostile stream gets there.
    out[kZigzag[i]] = static_cast<int16_t>(value * (i > 0 ? ac : dc));
    if (++i == 16) break;
    p = probs[kCoefficientBands[i]][next_context];
    if (!d.Read(p[0])) return i;
  }
  return 16;
}

// What one macroblock leaves for its neighbours: whether its blocks had coefficients (above:
// per column of the frame; left: for the current row) and its subblock modes.
struct NonZero {
  std::array<uint8_t, 4> y{};
  std::array<uint8_t, 2> u{}, v{};
  uint8_t y2 = 0;
};

class FrameDecoder {
 public:
  FrameDecoder(const FrameTag& tag, const FrameHeader& header)
      : h_(header),
        width_(tag.width),
        height_(tag.height),
        mb_cols_((tag.width + 15) / 16),
        mb_rows_((tag.height + 15) / 16),
        y_(mb_cols_ * 16, mb_rows_ * 16, 4),
        u_(mb_cols_ * 8, mb_rows_ * 8, 0),
        v_(mb_cols_ * 8, mb_rows_ * 8, 0),
        above_nz_(mb_cols_),
        above_modes_(static_cast<size_t>(mb_cols_) * 4, kBDcPred),
        filter_(static_cast<size_t>(mb_cols_) * mb_rows_) {
    for (int s = 0; s < 4; ++s) {
      int q = h_.base_quantizer;
      if (h_.segmentation.enabled) {
        q = h_.segmentation.absolute ? h_.segmentation.quantizer[s]
                                     : q + h_.segmentation.quantizer[s];
      }
      quant_[s] = QuantFor(std::clamp(q, 0, 127), h_);
    }
  }

  Status Decode(BoolDecoder& modes, std::vector<BoolDecoder>& partitions) {
    for (int mb_y = 0; mb_y < mb_rows_; ++mb_y) {
      BoolDecoder& tokens = partitions[static_cast<size_t>(mb_y) % partitions.size()];
      left_nz_ = NonZero{};
      left_modes_.fill(kBDcPred);
      for (int mb_x = 0; mb_x < mb_cols_; ++mb_x) DecodeMacroblock(modes, tokens, mb_x, mb_y);
      if (modes.Overran() || tokens.Overran()) return Fail("VP8: truncated partition");
      // The last row of this macroblock row, repeated to the right: what the rightmost
      // subblocks of the next row read above and to their right.
      uint8_t* last = y_.At(mb_cols_ * 16 - 1, mb_y * 16 + 15);
      std::memset(last + 1, *last, 4);
    }
    LoopFilterFrame({y_.At(0, 0), y_.stride()}, {u_.At(0, 0), u_.stride()},
                    {v_.At(0, 0), v_.stride()}, mb_cols_, mb_rows_, filter_, h_.simple_filter,
                    h_.sharpness);
    return {};
  }

  YuvImage Take() {
    YuvImage out;
    out.width = width_;
    out.height = height_;
    out.y = Crop(y_, width_, height_);
    out.u = Crop(u_, out.uv_width(), out.uv_height());
    out.v = Crop(v_, out.uv_width(), out.uv_height());
    return out;
  }

 private:
  static std::vector<uint8_t> Crop(Plane& plane, int width, int height) {
    std::vector<uint8_t> out(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
      std::memcpy(out.data() + static_cast<size_t>(y) * width, plane.At(0, y), width);
    }
    return out;
  }

  void DecodeMacroblock(BoolDecoder& d, BoolDecoder& tokens, int mb_x, int mb_y) {
    const Segmentation& seg = h_.segmentation;
    const int segment = seg.update_map ? d.Tree(kSegmentIdTree, seg.tree_probs) : 0;
    const bool skip = h_.skip_enabled && d.Read(h_.skip_prob);
    const auto mode = static_cast<MacroblockMode>(d.Tree(kKeyFrameYModeTree, kKeyFrameYModeProbs));
    std::array<uint8_t, 16> sub_modes{};
    uint8_t* above_modes = above_modes_.data() + static_cast<size_t>(mb_x) * 4;
    if (mode == kBPred) {
      for (int by = 0; by < 4; ++by) {
        for (int bx = 0; bx < 4; ++bx) {
          const uint8_t* probs = kKeyFrameSubblockModeProbs[above_modes[bx]][left_modes_[by]];
          const auto m = static_cast<uint8_t>(d.Tree(kSubblockModeTree, probs));
          sub_modes[by * 4 + bx] = above_modes[bx] = left_modes_[by] = m;
        }
      }
    } else {
      // Whole-block modes stand for the matching subblock mode in their neighbours' contexts.
      static constexpr uint8_t kAsSubblock[4] = {kBDcPred, kBVePred, kBHePred, kBTmPred};
      std::fill_n(above_modes, 4, kAsSubblock[mode]);
      left_modes_.fill(kAsSubblock[mode]);
    }
    const auto uv_mode = static_cast<MacroblockMode>(d.Tree(kUvModeTree, kKeyFrameUvModeProbs));

    int16_t coefficients[24][16] = {};
    bool has_coefficients = false;
    NonZero& above = above_nz_[mb_x];
    const bool has_y2 = mode != kBPred;
    if (!skip) {
      has_coefficients = ReadResidue(tokens, quant_[segment], has_y2, above, coefficients);
    } else {
      above.y.fill(0);
      left_nz_.y.fill(0);
      above.u.fill(0);
      above.v.fill(0);
      left_nz_.u.fill(0);
      left_nz_.v.fill(0);
      if (has_y2) above.y2 = left_nz_.y2 = 0;
    }

    Reconstruct(mb_x, mb_y, mode, sub_modes, uv_mode, coefficients);

    int level = h_.filter_level;
    if (seg.enabled)
      level = seg.absolute ? seg.filter_level[segment] : level + seg.filter_level[segment];
    level = std::clamp(level, 0, 63);
    if (h_.filter_deltas) {
      level += h_.ref_filter_delta[0];  // every macroblock of a key frame is intra
      if (mode == kBPred) level += h_.mode_filter_delta[0];
      level = std::clamp(level, 0, 63);
    }
    filter_[static_cast<size_t>(mb_y) * mb_cols_ + mb_x] = {level,
                                                            mode == kBPred || has_coefficients};
  }

  // Reads the macroblock's blocks into `out` (16 luma, 4 U, 4 V, each in raster order, the Y2
  // block already spread into the luma DCs). Returns whether any block had a coefficient.
  bool ReadResidue(BoolDecoder& d, const Quant& q, bool has_y2, NonZero& above,
                   int16_t out[24][16]) {
    bool any = false;
    int first = 0;
    int luma_type = 3;
    if (has_y2) {
      int16_t y2[16] = {};
      const int end =
          ReadCoefficients(d, h_.token_probs[1], above.y2 + left_nz_.y2, 0, q.y2_dc, q.y2_ac, y2);
      above.y2 = left_nz_.y2 = end > 0;
      any = end > 0;
      int16_t dcs[16];
      InverseWht(y2, dcs);
      for (int i = 0; i < 16; ++i) out[i][0] = dcs[i];
      first = 1;
      luma_type = 0;
    }
    for (int by = 0; by < 4; ++by) {
      for (int bx = 0; bx < 4; ++bx) {
        const int end = ReadCoefficients(d, h_.token_probs[luma_type], above.y[bx] + left_nz_.y[by],
                                         first, q.y_dc, q.y_ac, out[by * 4 + bx]);
        above.y[bx] = left_nz_.y[by] = end > first;
        any = any || end > first;
      }
    }
    for (int plane = 0; plane < 2; ++plane) {
      auto& above_c = plane == 0 ? above.u : above.v;
      auto& left_c = plane == 0 ? left_nz_.u : left_nz_.v;
      for (int by = 0; by < 2; ++by) {
        for (int bx = 0; bx < 2; ++bx) {
          const int end = ReadCoefficients(d, h_.token_probs[2], above_c[bx] + left_c[by], 0,
                                           q.uv_dc, q.uv_ac, out[16 + plane * 4 + by * 2 + bx]);
          above_c[bx] = left_c[by] = end > 0;
          any = any || end > 0;
        }
      }
    }
    return any;
  }

  void Reconstruct(int mb_x, int mb_y, MacroblockMode mode,
                   const std::array<uint8_t, 16>& sub_modes, MacroblockMode uv_mode,
                   int16_t coefficients[24][16]) {
    const int ys = y_.stride();
    uint8_t* luma = y_.At(mb_x * 16, mb_y * 16);
    if (mode == kBPred) {
      for (int by = 0; by < 4; ++by) {
        for (int bx = 0; bx < 4; ++bx) {
          uint8_t* dst = luma + by * 4 * ys + bx * 4;
          // Above and to the right of the rightmost column lies the next macroblock, not yet
          // decoded: those subblocks all use the pixels above and right of the macroblock.
          uint8_t above[9];
          std::memcpy(above, dst - ys - 1, 5);
          std::memcpy(above + 5, bx == 3 ? luma - ys + 16 : dst - ys + 4, 4);
          PredictSubblock(static_cast<SubblockMode>(sub_modes[by * 4 + bx]), above + 1, dst, ys);
          InverseDctAdd(coefficients[by * 4 + bx], dst, ys);
        }
      }
    } else {
      PredictBlock(mode, 16, luma, ys, mb_y > 0, mb_x > 0);
      for (int b = 0; b < 16; ++b) {
        InverseDctAdd(coefficients[b], luma + (b / 4) * 4 * ys + (b % 4) * 4, ys);
      }
    }
    Plane* chroma[2] = {&u_, &v_};
    for (int plane = 0; plane < 2; ++plane) {
      const int cs = chroma[plane]->stride();
      uint8_t* block = chroma[plane]->At(mb_x * 8, mb_y * 8);
      PredictBlock(uv_mode, 8, block, cs, mb_y > 0, mb_x > 0);
      for (int b = 0; b < 4; ++b) {
        InverseDctAdd(coefficients[16 + plane * 4 + b], block + (b / 2) * 4 * cs + (b % 2) * 4, cs);
      }
    }
  }

  const FrameHeader& h_;
  int width_, height_, mb_cols_, mb_rows_;
  Plane y_, u_, v_;
  Quant quant_[4];
  std::vector<NonZero> above_nz_;
  NonZero left_nz_;
  std::vector<uint8_t> above_modes_;
  std::array<uint8_t, 4> left_modes_{};
  std::vector<FilterParams> filter_;
};

}  // namespace

Result<YuvImage> DecodeKeyFrame(std::span<const uint8_t> frame) {
  auto tag = ReadFrameTag(frame);
  if (!tag) return Fail(Wrap("VP8: ", tag.error()));
  BoolDecoder modes(tag->first_partition);
  auto header = ReadFrameHeader(modes);
  if (!header) return Fail(Wrap("VP8: ", header.error()));

  // The sizes of all token partitions but the last come first, three bytes each.
  const int count = header->partition_count;
  std::span<const uint8_t> rest = tag->rest;
  const size_t sizes_bytes = static_cast<size_t>(count - 1) * 3;
  if (rest.size() < sizes_bytes) return Fail("VP8: partition sizes run past the data");
  std::span<const uint8_t> data = rest.subspan(sizes_bytes);
  std::vector<BoolDecoder> partitions;
  for (int i = 0; i < count; ++i) {
    size_t size = data.size();
    if (i < count - 1) {
      const uint8_t* s = rest.data() + i * 3;
      size = s[0] | (s[1] << 8) | (s[2] << 16);
      if (size > data.size()) return Fail("VP8: partition sizes run past the data");
    }
    partitions.emplace_back(data.first(size));
    data = data.subspan(size);
  }

  FrameDecoder decoder(*tag, *header);
  if (auto decoded = decoder.Decode(modes, partitions); !decoded) return Fail(decoded.error());
  return decoder.Take();
}

}  // namespace talmora::render::vp8
