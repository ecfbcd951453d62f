/*
 * Starts the decoder on its first two bytes and assembles multi-bit numbers from single bools.
 */
#include "render/vp8_bool_decoder.h"

namespace talmora::render::vp8 {

BoolDecoder::BoolDecoder(std::span<const uint8_t> data)
    : next_(data.data()), end_(data.data() + data.size()) {
  // Read compares value_ with split << 8, so the first byte goes high.
  value_ = static_cast<uint32_t>(NextByte()) << 8;
  value_ |= NextByte();
}

uint32_t BoolDecoder::Literal(int bits) {
  uint32_t v = 0;
  while (bits-- > 0) v = (v << 1) | (Flag() ? 1 : 0);
  return v;
}

int BoolDecoder::SignedMagnitude(int bits) {
  const int magnitude = static_cast<int>(Literal(bits));
  return Flag() ? -magnitude : magnitude;
}

}  // namespace talmora::render::vp8
