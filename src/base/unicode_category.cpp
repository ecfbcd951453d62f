#include "base/unicode_category.h"

#include <algorithm>

namespace talmora {

UnicodeCategory CategoryOf(char32_t rune) {
  if (rune > 0x10FFFF) return UnicodeCategory::kCn;
  const auto* begin = unicode_data::kCategoryRanges;
  const auto* end = begin + unicode_data::kCategoryRangeCount;
  // The last range starting at or before the rune; the table's first row starts at U+0000.
  const auto* after = std::upper_bound(
      begin, end, rune,
      [](char32_t value, const unicode_data::RangeStart& range) { return value < range.first; });
  return std::prev(after)->category;
}

bool IsGraphic(char32_t rune) {
  auto category = CategoryOf(rune);
  return category >= UnicodeCategory::kLu && category <= UnicodeCategory::kSo;
}

}  // namespace talmora
