/*
 * Decodes one HTML character reference from the text that follows its "&". ReadCharacterReference
 * chooses the numeric or the named reader by the first character, and both return the length they
 * used with the UTF-8 text to put in its place. An empty result means that no reference was
 * recognised there.
 */
#include "news/html_character_references.h"

#include <algorithm>
#include <array>
#include <utility>

namespace talmora::news {
namespace {

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiAlnum(char c) { return IsDecimalDigit(c) || IsAsciiLetter(c); }
int HexValue(char c) {
  if (IsDecimalDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// What windows-1252 puts at 0x80-0x9F, which pages meant when they wrote those numbers.
constexpr std::array<std::pair<char32_t, char32_t>, 27> kC1Replacements{{
    {0x80, 0x20AC}, {0x82, 0x201A}, {0x83, 0x0192}, {0x84, 0x201E}, {0x85, 0x2026}, {0x86, 0x2020},
    {0x87, 0x2021}, {0x88, 0x02C6}, {0x89, 0x2030}, {0x8A, 0x0160}, {0x8B, 0x2039}, {0x8C, 0x0152},
    {0x8E, 0x017D}, {0x91, 0x2018}, {0x92, 0x2019}, {0x93, 0x201C}, {0x94, 0x201D}, {0x95, 0x2022},
    {0x96, 0x2013}, {0x97, 0x2014}, {0x98, 0x02DC}, {0x99, 0x2122}, {0x9A, 0x0161}, {0x9B, 0x203A},
    {0x9C, 0x0153}, {0x9E, 0x017E}, {0x9F, 0x0178},
}};

char32_t NumericReplacement(char32_t value) {
  // Zero, surrogates and values past the Unicode range cannot stand as characters, so they become
  // U+FFFD.
  if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0xFFFD;
  for (const auto& [from, to] : kC1Replacements) {
    if (from == value) return to;
  }
  return value;
}

CharacterReference NumericAt(std::string_view after) {
  // `after` starts with "#".
  const bool hex = after.size() > 1 && (after[1] == 'x' || after[1] == 'X');
  size_t at = hex ? 2 : 1;
  const size_t first_digit = at;
  // Growth stops past 0x10FFFF, so the largest value reached is 0x10FFFF * 16 + 15, which still
  // fits 32 bits.
  char32_t value = 0;
  for (; at < after.size(); ++at) {
    const int digit =
        hex ? HexValue(after[at]) : (IsDecimalDigit(after[at]) ? after[at] - '0' : -1);
    if (digit < 0) break;
    // Past U+10FFFF the value only needs to stay past it.
    if (value <= 0x10FFFF) value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
  }
  if (at == first_digit) return {};
  // The semicolon is optional but used up when present: "#65;" takes four characters, "#65" takes
  // three, and both give "A".
  if (at < after.size() && after[at] == ';') ++at;
  CharacterReference reference{at, {}};
  AppendUtf8(NumericReplacement(value), reference.text);
  return reference;
}

CharacterReference NamedAt(std::string_view after, bool in_attribute) {
  // Names are letters and digits, some ending in ";"; the longest one the text begins with wins.
  size_t run = 0;
  while (run < after.size() && run < 40 && IsAsciiAlnum(after[run])) ++run;
  if (run < after.size() && after[run] == ';') ++run;
  const NamedReference* begin = html_data::kNamedReferences;
  const NamedReference* end = begin + html_data::kNamedReferenceCount;
  // For "notit;" this tries six, five and four characters before "not" matches at three, leaving
  // "it;" as plain text.
  for (size_t length = run; length > 0; --length) {
    const std::string_view candidate = after.substr(0, length);
    // The binary search relies on the table being sorted by name in byte order; an entry out of
    // place could be missed.
    const auto* found = std::lower_bound(
        begin, end, candidate,
        [](const NamedReference& entry, std::string_view name) { return entry.name < name; });
    if (found == end || found->name != candidate) continue;
    // In an attribute, a name without ";" before "=" or a letter or digit is plain text, which
    // keeps "?a=1&copy=2" whole. Shorter names are not tried after that.
    if (in_attribute && candidate.back() != ';' && length < after.size() &&
        (after[length] == '=' || IsAsciiAlnum(after[length]))) {
      return {};
    }
    return {length, std::string(found->text)};
  }
  return {};
}

}  // namespace

// Writes the shortest UTF-8 form: U+20AC splits into 0x2, 0x02 and 0x2C and gives E2 82 AC. The
// rune is not checked, so surrogates and values past 0x10FFFF must be replaced first, as NumericAt
// does.
void AppendUtf8(char32_t rune, std::string& out) {
  if (rune < 0x80) {
    out += static_cast<char>(rune);
  } else if (rune < 0x800) {
    out += static_cast<char>(0xC0 | (rune >> 6));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  } else if (rune < 0x10000) {
    out += static_cast<char>(0xE0 | (rune >> 12));
    out += static_cast<char>(0x80 | ((rune >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (rune >> 18));
    out += static_cast<char>(0x80 | ((rune >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((rune >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  }
}

CharacterReference ReadCharacterReference(std::string_view after, bool in_attribute) {
  if (after.empty()) return {};
  if (after[0] == '#') return NumericAt(after);
  if (IsAsciiAlnum(after[0])) return NamedAt(after, in_attribute);
  return {};
}

}  // namespace talmora::news
