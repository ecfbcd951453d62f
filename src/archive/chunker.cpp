#include "archive/chunker.h"

#include <array>
#include <bit>
#include <string>

namespace talmora::archive {
namespace {

// Bytes the gear hash sees: each shift by one pushes the oldest byte's value out of 64 bits.
constexpr uint32_t kGearWindow = 64;

// SplitMix64 from a fixed seed: 256 well-mixed values that every build computes alike.
constexpr std::array<uint64_t, 256> MakeGear() {
  std::array<uint64_t, 256> table{};
  uint64_t state = 0x7461'6c6d'6f72'6131;  // "talmora1"
  for (uint64_t& value : table) {
    state += 0x9e37'79b9'7f4a'7c15;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xbf58'476d'1ce4'e5b9;
    z = (z ^ (z >> 27)) * 0x94d0'49bb'1331'11eb;
    value = z ^ (z >> 31);
  }
  return table;
}
constexpr std::array<uint64_t, 256> kGear = MakeGear();

// The top `bits` bits: those that depend on the most bytes of the window.
constexpr uint64_t TopBits(int bits) { return ~uint64_t{0} << (64 - bits); }

}  // namespace

Status CheckChunkParams(const ChunkParams& params) {
  const bool usable = params.min_size >= kGearWindow && params.min_size < params.avg_size &&
                      params.avg_size < params.max_size && params.max_size <= kMaxChunkSizeLimit &&
                      params.avg_size >= 256 && std::has_single_bit(params.avg_size);
  if (usable) return {};
  return Fail("chunk parameters " + std::to_string(params.min_size) + "/" +
              std::to_string(params.avg_size) + "/" + std::to_string(params.max_size) +
              " are not usable");
}

Chunker::Chunker(const ChunkParams& params) : params_(params) {
  const int bits = std::countr_zero(params.avg_size);
  mask_small_ = TopBits(bits + 2);
  mask_large_ = TopBits(bits - 2);
}

size_t Chunker::Find(std::string_view data, bool& ended) {
  ended = false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  // The hash starts a window before the minimum size: what it sees at a cut point is the same
  // 64 bytes wherever the chunk began.
  const uint32_t hash_from = params_.min_size - kGearWindow;
  for (size_t i = 0; i < data.size(); ++i) {
    if (length_ >= hash_from) hash_ = (hash_ << 1) + kGear[bytes[i]];
    ++length_;
    const bool cut = length_ >= params_.max_size ||
                     (length_ >= params_.min_size &&
                      (hash_ & (length_ < params_.avg_size ? mask_small_ : mask_large_)) == 0);
    if (cut) {
      ended = true;
      hash_ = 0;
      length_ = 0;
      return i + 1;
    }
  }
  return data.size();
}

std::vector<uint32_t> Chunker::Cut(const ChunkParams& params, std::string_view data) {
  Chunker chunker(params);
  std::vector<uint32_t> lengths;
  while (!data.empty()) {
    bool ended = false;
    const size_t taken = chunker.Find(data, ended);
    lengths.push_back(static_cast<uint32_t>(taken));
    data.remove_prefix(taken);
  }
  return lengths;
}

}  // namespace talmora::archive
