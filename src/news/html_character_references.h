// Character references as an HTML tokenizer reads them after "&": the standard's named
// references (its whole list, so no page reads differently from a browser) and decimal or
// hexadecimal numbers with the standard's replacements. Pure; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace talmora::news {

struct NamedReference {
  std::string_view name;  // as written after "&", with its ";" when it has one
  std::string_view text;  // UTF-8
};

struct CharacterReference {
  size_t length = 0;  // bytes read after the "&"; 0: no reference, the "&" stays literal
  std::string text;   // UTF-8
};

// The reference that `after` (the text just after an "&") begins. In an attribute value a named
// reference without its ";" followed by "=" or a letter or digit is left as written.
CharacterReference ReadCharacterReference(std::string_view after, bool in_attribute);

// Appends the UTF-8 form of `rune` (a Unicode scalar value) to `out`.
void AppendUtf8(char32_t rune, std::string& out);

namespace html_data {

extern const NamedReference kNamedReferences[];
extern const size_t kNamedReferenceCount;

}  // namespace html_data

}  // namespace talmora::news
