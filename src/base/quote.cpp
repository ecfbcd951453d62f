/*
 * Walks the text one code point at a time and picks an escape by its kind: a short form, the raw
 * bytes if graphic, or a hexadecimal form whose length depends on the value.
 */
#include "base/quote.h"

#include <fmt/format.h>

#include "base/unicode_category.h"
#include "base/utf8.h"

namespace talmora {

std::string Quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  size_t i = 0;
  while (i < text.size()) {
    auto [rune, width] = DecodeUtf8Rune(text.substr(i));
    // A byte that does not decode is escaped alone, so the byte 0xff becomes \xff and decoding
    // resumes at the next one.
    if (width == 0) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    std::string_view raw = text.substr(i, width);
    i += width;
    switch (rune) {
      // `continue` goes on to the next code point of the outer loop, past the checks below.
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\a': out += "\\a"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\v': out += "\\v"; continue;
      default: break;
    }
    // Letters, marks, numbers, punctuation, symbols and the ASCII space are shown as they are.
    if (rune == ' ' || IsGraphic(rune)) {
      out += raw;
    } else if (rune < ' ' || rune == 0x7f) {
      out += fmt::format("\\x{:02x}", static_cast<uint32_t>(rune));
    } else if (rune < 0x10000) {
      out += fmt::format("\\u{:04x}", static_cast<uint32_t>(rune));
    } else {
      out += fmt::format("\\U{:08x}", static_cast<uint32_t>(rune));
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace talmora
