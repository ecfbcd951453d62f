// The boolean entropy decoder of VP8: every header field, mode and coefficient of a frame is a
// run of bools, each read at a probability of being zero of prob/256. Reads past the end of the
// data take zeros, as the encoder's last bytes are allowed to be left off; a reader that needed
// more than a few of them was given a truncated partition, and says so through Overran().
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

namespace talmora::render::vp8 {

class BoolDecoder {
 public:
  BoolDecoder() = default;
  explicit BoolDecoder(std::span<const uint8_t> data);

  bool Read(unsigned prob) {
    const uint32_t split = 1 + (((range_ - 1) * prob) >> 8);
    const uint32_t big_split = split << 8;
    bool bit;
    if (value_ >= big_split) {
      range_ -= split;
      value_ -= big_split;
      bit = true;
    } else {
      range_ = split;
      bit = false;
    }
    // Doubles range until it is at least 128 again, shifting the value with it; a new byte
    // comes in after every eight shifts.
    const int shift = std::countl_zero(static_cast<uint8_t>(range_));
    range_ <<= shift;
    value_ <<= shift;
    bit_count_ += shift;
    if (bit_count_ >= 8) {
      bit_count_ -= 8;
      value_ |= static_cast<uint32_t>(NextByte()) << bit_count_;
    }
    return bit;
  }
  bool Flag() { return Read(128); }
  // An unsigned number of `bits` bits, high bit first.
  uint32_t Literal(int bits);
  // A magnitude of `bits` bits and then its sign (set for negative).
  int SignedMagnitude(int bits);
  // A value coded with `tree` (pairs of entries; leaves are stored negated) and one probability
  // a pair, starting at the pair `start`.
  int Tree(const int8_t* tree, const uint8_t* probs, int start = 0) {
    int i = start;
    while ((i = tree[i + (Read(probs[i >> 1]) ? 1 : 0)]) > 0) {
    }
    return -i;
  }

  // True when the reader went further past the end of its data than a whole stream ever needs.
  bool Overran() const { return zeros_read_ > kSlackBytes; }

 private:
  static constexpr int kSlackBytes = 4;

  uint8_t NextByte() {
    if (next_ != end_) return *next_++;
    ++zeros_read_;
    return 0;
  }

  const uint8_t* next_ = nullptr;
  const uint8_t* end_ = nullptr;
  uint32_t value_ = 0;
  uint32_t range_ = 255;
  int bit_count_ = 0;
  int zeros_read_ = 0;
};

}  // namespace talmora::render::vp8
