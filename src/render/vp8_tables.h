// The constants of the VP8 key-frame format: coding trees, their fixed probabilities, the
// default token probabilities and the chances of their updates, the quantizer steps. They are
// part of the format itself, so every decoder carries the same numbers.
#pragma once

#include <cstdint>

namespace talmora::render::vp8 {

// Intra modes of a whole macroblock (the first four apply to chroma too) and of a 4×4 subblock,
// numbered as the format numbers them: the trees below return these numbers.
enum MacroblockMode : uint8_t { kDcPred, kVPred, kHPred, kTmPred, kBPred };
enum SubblockMode : uint8_t {
  kBDcPred,
  kBTmPred,
  kBVePred,
  kBHePred,
  kBLdPred,
  kBRdPred,
  kBVrPred,
  kBVlPred,
  kBHdPred,
  kBHuPred,
};
inline constexpr int kSubblockModes = 10;

// A tree is pairs of entries: a positive entry is the index of the next pair, an entry v <= 0
// is the leaf -v. A tree's probabilities are indexed by half the index of the pair.
extern const int8_t kKeyFrameYModeTree[8];
extern const int8_t kUvModeTree[6];
extern const int8_t kSubblockModeTree[18];
extern const int8_t kSegmentIdTree[6];

extern const uint8_t kKeyFrameYModeProbs[4];
extern const uint8_t kKeyFrameUvModeProbs[3];
extern const uint8_t kKeyFrameSubblockModeProbs[kSubblockModes][kSubblockModes][9];

// Token probabilities: [block type][band][context][tree node].
inline constexpr int kBlockTypes = 4, kBands = 8, kContexts = 3, kTokenNodes = 11;
using TokenProbs = uint8_t[kBlockTypes][kBands][kContexts][kTokenNodes];
extern const TokenProbs kDefaultTokenProbs;
extern const TokenProbs kTokenUpdateProbs;

extern const uint8_t kCoefficientBands[17];  // the 17th entry: past the last coefficient
extern const uint8_t kZigzag[16];

// Extra bits of the token categories 1–6, each list ending with 0.
extern const uint8_t kCategoryProbs[6][12];
extern const int kCategoryBase[6];

extern const int kDcQuant[128];
extern const int kAcQuant[128];

}  // namespace talmora::render::vp8
