/*
 * Splits the header at its first dash and parses the text on either side, turning HTTP's inclusive
 * last byte into an exclusive end.
 */
#include "base/range_header.h"

#include <algorithm>
#include <charconv>

namespace talmora {
namespace {

// Plain decimal digits, at least one, that fit.
std::optional<int64_t> RangeNumber(std::string_view text) {
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<ByteRange> ParseRangeHeader(std::string_view header, int64_t size) {
  constexpr std::string_view kUnit = "bytes=";
  if (!header.starts_with(kUnit)) return std::nullopt;
  const std::string_view spec = header.substr(kUnit.size());
  const size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view last_text = spec.substr(dash + 1);
  // Empty for "N-" as well as for bad digits, so the open-ended form is told apart by `last_text`
  // below. In "0-1,5-6" this text is "1,5-6", which fails.
  const std::optional<int64_t> last = RangeNumber(last_text);
  if (dash == 0) {  // a suffix
    if (!last || *last == 0 || size <= 0) return std::nullopt;
    // "-500" of a 200-byte body gives [0, 200).
    return ByteRange{size - std::min(*last, size), size};
  }
  const std::optional<int64_t> first = RangeNumber(spec.substr(0, dash));
  if (!first || *first >= size) return std::nullopt;
  if (last_text.empty()) return ByteRange{*first, size};
  if (!last || *last < *first) return std::nullopt;
  // Clamping before adding 1 keeps the largest int64 from overflowing; "0-499" of 1000 bytes gives
  // [0, 500).
  return ByteRange{*first, std::min(*last, size - 1) + 1};
}

}  // namespace talmora
