/*
 * Turns a decoded page into tokens, one for each call of Next, by moving the single cursor `at_`
 * forward over `input_`. DecodeHtmlInput has to run first: the scanner relies on its line feeds as
 * the line ends. In ordinary content Next hands over to Text or, at a "<" that opens something, to
 * Markup, which picks Tag, Comment, Doctype or a CDATA section. SetContent switches to text-only
 * reading until the matching end tag, so it must be called between the start tag and the next
 * Next. ReadDoctype splits a DOCTYPE into fields, which Quirks then judges.
 */
#include "news/html_tokenizer.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "news/html_character_references.h"

namespace talmora::news {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Carriage return is missing here because DecodeHtmlInput has already turned it into a line feed.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f'; }
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds `a` alone, so `lower` must already be in lower case: "DOCTYPE" matches "doctype", but a
// capital in `lower` would match nothing. The sizes are compared first because std::equal reads as
// many characters from `lower` as `a` has.
bool SameLetters(std::string_view a, std::string_view lower) {
  return a.size() == lower.size() && std::equal(a.begin(), a.end(), lower.begin(),
                                                [](char x, char y) { return Lower(x) == y; });
}

// Appends `c` to a name: ASCII capitals in lower case, U+0000 as U+FFFD.
void AppendNameChar(char c, std::string& out) {
  if (c == '\0') {
    out += kReplacement;
  } else {
    out += Lower(c);
  }
}

// Public identifiers whose DOCTYPE asks for quirks (compared in lower case, as prefixes).
constexpr std::array<std::string_view, 55> kQuirksPublicPrefixes = {
    "+//silmaril//dtd html pro v0r11 19970101//",
    "-//as//dtd html 3.0 aswedit + extensions//",
    "-//advasoft ltd//dtd html 3.0 aswedit + extensions//",
    "-//ietf//dtd html 2.0 level 1//",
    "-//ietf//dtd html 2.0 level 2//",
    "-//ietf//dtd html 2.0 strict level 1//",
    "-//ietf//dtd html 2.0 strict level 2//",
    "-//ietf//dtd html 2.0 strict//",
    "-//ietf//dtd html 2.0//",
    "-//ietf//dtd html 2.1e//",
    "-//ietf//dtd html 3.0//",
    "-//ietf//dtd html 3.2 final//",
    "-//ietf//dtd html 3.2//",
    "-//ietf//dtd html 3//",
    "-//ietf//dtd html level 0//",
    "-//ietf//dtd html level 1//",
    "-//ietf//dtd html level 2//",
    "-//ietf//dtd html level 3//",
    "-//ietf//dtd html strict level 0//",
    "-//ietf//dtd html strict level 1//",
    "-//ietf//dtd html strict level 2//",
    "-//ietf//dtd html strict level 3//",
    "-//ietf//dtd html strict//",
    "-//ietf//dtd html//",
    "-//metrius//dtd metrius presentational//",
    "-//microsoft//dtd internet explorer 2.0 html strict//",
    "-//microsoft//dtd internet explorer 2.0 html//",
    "-//microsoft//dtd internet explorer 2.0 tables//",
    "-//microsoft//dtd internet explorer 3.0 html strict//",
    "-//microsoft//dtd internet explorer 3.0 html//",
    "-//microsoft//dtd internet explorer 3.0 tables//",
    "-//netscape comm. corp.//dtd html//",
    "-//netscape comm. corp.//dtd strict html//",
    "-//o'reilly and associates//dtd html 2.0//",
    "-//o'reilly and associates//dtd html extended 1.0//",
    "-//o'reilly and associates//dtd html extended relaxed 1.0//",
    "-//sq//dtd html 2.0 hotmetal + extensions//",
    "-//softquad software//dtd hotmetal pro 6.0::19990601::extensions to html 4.0//",
    "-//softquad//dtd hotmetal pro 4.0::19971010::extensions to html 4.0//",
    "-//spyglass//dtd html 2.0 extended//",
    "-//sun microsystems corp.//dtd hotjava html//",
    "-//sun microsystems corp.//dtd hotjava strict html//",
    "-//w3c//dtd html 3 1995-03-24//",
    "-//w3c//dtd html 3.2 draft//",
    "-//w3c//dtd html 3.2 final//",
    "-//w3c//dtd html 3.2//",
    "-//w3c//dtd html 3.2s draft//",
    "-//w3c//dtd html 4.0 frameset//",
    "-//w3c//dtd html 4.0 transitional//",
    "-//w3c//dtd html experimental 19960712//",
    "-//w3c//dtd html experimental 970421//",
    "-//w3c//dtd w3 html//",
    "-//w3o//dtd w3 html 3.0//",
    "-//webtechs//dtd mozilla html 2.0//",
    "-//webtechs//dtd mozilla html//",
};

// The two has_ flags tell a missing identifier from an empty one: `PUBLIC ""` sets has_public and
// leaves public_id empty.
struct DoctypeFields {
  std::string name;
  std::string public_id, system_id;
  bool has_public = false, has_system = false;
  bool force_quirks = false;
};

// Compares lower-case copies, so `fields` keeps the case the page used. For example "-//W3C//DTD
// HTML 4.0 Transitional//EN" folds to a text that begins with a listed prefix, and the result is
// true.
bool Quirks(const DoctypeFields& d) {
  if (d.force_quirks || d.name != "html") return true;
  std::string public_id = d.public_id, system_id = d.system_id;
  for (char& c : public_id) c = Lower(c);
  for (char& c : system_id) c = Lower(c);
  // These three must match as a whole; as a prefix, "html" would also catch longer identifiers.
  if (d.has_public && (public_id == "-//w3o//dtd w3 html strict 3.0//en//" ||
                       public_id == "-/w3c/dtd html 4.0 transitional/en" || public_id == "html")) {
    return true;
  }
  if (d.has_system && system_id == "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd")
    return true;
  // What follows looks at the public identifier, so a plain `<!DOCTYPE html>` leaves here with
  // false.
  if (!d.has_public) return false;
  for (std::string_view prefix : kQuirksPublicPrefixes) {
    if (public_id.starts_with(prefix)) return true;
  }
  // The 4.01 identifiers ask for quirks only without a system identifier. The prefix "html 4.0
  // transitional" in the list does not catch them, since "4.01" differs from "4.0 " at its last
  // character.
  return !d.has_system && (public_id.starts_with("-//w3c//dtd html 4.01 frameset//") ||
                           public_id.starts_with("-//w3c//dtd html 4.01 transitional//"));
}

// The fields of a DOCTYPE whose text, between "<!DOCTYPE" and its ">", is `text`; `closed`
// tells whether the ">" came before the end of the page.
DoctypeFields ReadDoctype(std::string_view text, bool closed) {
  DoctypeFields d;
  // Later steps can set this flag but never clear it, so a DOCTYPE cut off by the end of the page
  // stays in quirks whatever its fields say.
  d.force_quirks = !closed;
  size_t at = 0;
  auto skip_space = [&] {
    while (at < text.size() && IsSpace(text[at])) ++at;
  };
  skip_space();
  if (at == text.size()) {
    d.force_quirks = true;
    return d;
  }
  while (at < text.size() && !IsSpace(text[at])) AppendNameChar(text[at++], d.name);
  skip_space();
  if (at == text.size()) return d;
  // substr stops at the end of the text, so a shorter word gives a shorter view and fails the size
  // test in SameLetters. Nothing requires a space after the six letters: `PUBLIC"x"` is read too.
  const std::string_view keyword = text.substr(at, 6);
  const bool is_public = SameLetters(keyword, "public");
  if (!is_public && !SameLetters(keyword, "system")) {
    d.force_quirks = true;
    return d;
  }
  at += 6;
  // An identifier in quotes; a missing quote or one cut short by ">" asks for quirks.
  auto identifier = [&](std::string& out) {
    skip_space();
    // The result says whether an identifier was opened, not whether it was closed; an unclosed one
    // returns true and sets force_quirks instead.
    if (at == text.size() || (text[at] != '"' && text[at] != '\'')) return false;
    const char quote = text[at++];
    const size_t close = text.find(quote, at);
    if (close == std::string_view::npos) {
      for (; at < text.size(); ++at) AppendNameChar(text[at], out);
      d.force_quirks = true;
      return true;
    }
    out.assign(text.substr(at, close - at));
    at = close + 1;
    return true;
  };
  if (is_public) {
    d.has_public = identifier(d.public_id);
    if (!d.has_public) {
      d.force_quirks = true;
      return d;
    }
    // An unclosed public identifier has used up the text, so there is nothing left to read.
    // Otherwise a missing system identifier is no reason for quirks by itself here, unlike after
    // SYSTEM; has_system just records it for Quirks.
    if (!d.force_quirks) d.has_system = identifier(d.system_id);
  } else {
    d.has_system = identifier(d.system_id);
    if (!d.has_system) d.force_quirks = true;
  }
  return d;
}

}  // namespace

std::string DecodeHtmlInput(std::string_view page) {
  std::string out;
  out.reserve(page.size());
  size_t i = page.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  // Plain char may be signed, and a byte such as 0xE2 would then be negative and fail the range
  // tests below.
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(page[k]); };
  while (i < page.size()) {
    const unsigned char b = byte(i);
    if (b < 0x80) {
      if (b == '\r') {
        out += '\n';
        i += (i + 1 < page.size() && page[i + 1] == '\n') ? 2 : 1;
      } else {
        out += static_cast<char>(b);
        ++i;
      }
      continue;
    }
    // The standard's UTF-8 decoder: the bounds of the next continuation byte narrow after some
    // lead bytes so that overlong forms, surrogates and values past U+10FFFF never decode.
    size_t needed = 0;
    unsigned char lower = 0x80, upper = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      needed = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      needed = 2;
      if (b == 0xE0) lower = 0xA0;
      if (b == 0xED) upper = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      needed = 3;
      if (b == 0xF0) lower = 0x90;
      if (b == 0xF4) upper = 0x8F;
    } else {
      // Stray continuation bytes, 0xC0, 0xC1 and 0xF5 to 0xFF end up here, one replacement for
      // each byte.
      out += kReplacement;
      ++i;
      continue;
    }
    size_t j = i + 1;
    for (size_t k = 0; k < needed; ++k, ++j) {
      if (j >= page.size() || byte(j) < lower || byte(j) > upper) break;
      // The narrowed bounds hold for the first continuation byte only; the later ones may take the
      // full range again.
      lower = 0x80;
      upper = 0xBF;
    }
    // `j` stops at the first byte that does not fit. For E2 82 41, `needed` is 2 but j - i is 2
    // instead of 3, so the two bytes become one U+FFFD and 41 is then read as "A". For E0 80 80
    // the first 80 is below A0, so j - i is 1 and the three bytes give three U+FFFD.
    if (j - i == needed + 1) {
      out.append(page.substr(i, j - i));
    } else {
      out += kReplacement;  // the byte that broke the sequence is read again
    }
    i = j;
  }
  return out;
}

HtmlTokenizer::HtmlTokenizer(std::string_view input, size_t max_attributes)
    : input_(input), max_attributes_(max_attributes) {}

// The name must be in lower case, as EndTagAt folds only the page's letters. It is copied, so the
// caller's view may go away. The mode lasts until Next meets the matching end tag; plain text has
// no way back.
void HtmlTokenizer::SetContent(Content content, std::string_view name) {
  content_ = content;
  content_name_ = name;
}

void HtmlTokenizer::Next(HtmlToken& token) {
  // The caller may pass the same token again and again, and the text readers append, so leftovers
  // must go first. `kind` is not reset because each way out of here sets it.
  token.name.clear();
  token.attributes.clear();
  token.written_attributes = 0;
  token.self_closing = false;
  token.text.clear();
  token.quirks = false;
  while (true) {
    if (at_ >= input_.size()) {
      token.kind = HtmlToken::Kind::kEnd;
      return;
    }
    if (content_ != Content::kData) {
      // As no matching end tag stands at the cursor, TextOnly takes at least one character, so it
      // cannot return an empty token or stall. When one does stand there, ordinary reading resumes
      // and yields it as a tag.
      if (content_ == Content::kPlainText || !EndTagAt(at_)) return TextOnly(token);
      content_ = Content::kData;
    }
    if (!StartsMarkup(at_)) return Text(token);
    if (input_.substr(at_, 3) == "</>") {  // dropped without a token
      at_ += 3;
      continue;
    }
    return Markup(token);
  }
}

// Keeps "3 < 4" and a "<" or "</" at the very end of the page as text. A "</" needs a third
// character, which is what lets Markup read rest[2] without a check of its own.
bool HtmlTokenizer::StartsMarkup(size_t at) const {
  if (input_[at] != '<' || at + 1 >= input_.size()) return false;
  const char next = input_[at + 1];
  return IsAlpha(next) || next == '!' || next == '?' || (next == '/' && at + 2 < input_.size());
}

void HtmlTokenizer::Markup(HtmlToken& token) {
  const std::string_view rest = input_.substr(at_);
  const char next = rest[1];
  if (IsAlpha(next)) return Tag(token, false);
  if (next == '/') {
    if (IsAlpha(rest[2])) return Tag(token, true);
    return Comment(token, at_ + 2, ">");
  }
  if (next == '?') return Comment(token, at_ + 1, ">");
  // "<!"
  if (rest.starts_with("<!--")) return Comment(token, at_ + 4, "-->");
  if (SameLetters(rest.substr(2, 7), "doctype")) return Doctype(token);
  // Unlike "doctype", this must match in capitals. The section's text is copied as it stands, with
  // no character references decoded. Without `cdata_` the same characters fall through to a bogus
  // comment, which ends at the first ">" rather than at "]]>".
  if (cdata_ && rest.substr(2, 7) == "[CDATA[") {
    const size_t from = at_ + 9;
    const size_t close = input_.find("]]>", from);
    const size_t end = close == std::string_view::npos ? input_.size() : close;
    token.kind = HtmlToken::Kind::kCharacters;
    token.text.assign(input_.substr(from, end - from));
    at_ = std::min(input_.size(), end + 3);
    return;
  }
  Comment(token, at_ + 2, ">");
}

void HtmlTokenizer::Text(HtmlToken& token) {
  token.kind = HtmlToken::Kind::kCharacters;
  while (at_ < input_.size()) {
    const char c = input_[at_];
    if (c == '<') {
      if (StartsMarkup(at_)) return;
      token.text += '<';
      ++at_;
    } else if (c == '&') {
      CharacterReference reference = ReadCharacterReference(input_.substr(at_ + 1), false);
      // Length 0 means that no reference was found: the "&" is plain text and reading goes on
      // right after it. Otherwise the length leaves out the "&", hence the extra 1 when the cursor
      // moves.
      if (reference.length == 0) {
        token.text += '&';
        ++at_;
      } else {
        token.text += reference.text;
        at_ += 1 + reference.length;
      }
    } else {
      const size_t stop = std::min(input_.find_first_of("<&", at_), input_.size());
      token.text.append(input_.substr(at_, stop - at_));
      at_ = stop;
    }
  }
}

void HtmlTokenizer::TextOnly(HtmlToken& token) {
  token.kind = HtmlToken::Kind::kCharacters;
  const size_t end = content_ == Content::kPlainText ? input_.size() : TextOnlyEnd();
  const bool references = content_ == Content::kRcdata;
  while (at_ < end) {
    const char c = input_[at_];
    if (c == '\0') {
      token.text += kReplacement;
      ++at_;
    } else if (c == '&' && references) {
      // The view stops at `end`, so a reference cannot take in characters of the end tag.
      CharacterReference reference =
          ReadCharacterReference(input_.substr(at_ + 1, end - at_ - 1), false);
      if (reference.length == 0) {
        token.text += '&';
        ++at_;
      } else {
        token.text += reference.text;
        at_ += 1 + reference.length;
      }
    } else {
      // The lengths are given because a string_view built from a bare literal would stop at the
      // U+0000 and never search for it.
      size_t stop = input_.find_first_of(
          references ? std::string_view("&\0", 2) : std::string_view("\0", 1), at_);
      stop = std::min(stop, end);
      token.text.append(input_.substr(at_, stop - at_));
      at_ = stop;
    }
  }
}

// Needs one character after the name, and a fitting one: with the name "title", "</TITLE >"
// matches, while "</titles>" and a "</title" that ends the page do not.
bool HtmlTokenizer::EndTagAt(size_t at) const {
  const std::string_view rest = input_.substr(at);
  const size_t name_end = 2 + content_name_.size();
  return rest.size() > name_end && rest[0] == '<' && rest[1] == '/' &&
         SameLetters(rest.substr(2, content_name_.size()), content_name_) &&
         (IsSpace(rest[name_end]) || rest[name_end] == '/' || rest[name_end] == '>');
}

size_t HtmlTokenizer::TextOnlyEnd() const {
  if (content_ == Content::kScriptData) return ScriptDataEnd();
  for (size_t i = input_.find("</", at_); i != std::string_view::npos;
       i = input_.find("</", i + 2)) {
    if (EndTagAt(i)) return i;
  }
  return input_.size();
}

// Where "</script" ends a script's text. Inside "<!--" (up to "-->") a "<script" makes the
// following "</script" part of the text, as the standard's escaped states read it.
size_t HtmlTokenizer::ScriptDataEnd() const {
  // Trace for `<!--<script></script>--></script>`: "<!--" gives kEscaped, "<script>" at 4
  // kDoubleEscaped, "</script>" at 12 goes back to kEscaped, "-->" returns to kData at 23, and the
  // "</script>" at 24 is the result.
  enum class S { kData, kEscaped, kDoubleEscaped } state = S::kData;
  const std::string_view in = input_;
  auto name_at = [&](size_t at, std::string_view name) {
    // "name" (any case) followed by white space, "/" or ">".
    return at + name.size() < in.size() && SameLetters(in.substr(at, name.size()), name) &&
           (IsSpace(in[at + name.size()]) || in[at + name.size()] == '/' ||
            in[at + name.size()] == '>');
  };
  size_t dashes = 0;  // "-" just read in an escaped state
  for (size_t i = at_; i < in.size(); ++i) {
    const char c = in[i];
    switch (state) {
      case S::kData:
        if (c == '<') {
          if (EndTagAt(i)) return i;
          if (in.substr(i, 4) == "<!--") {
            state = S::kEscaped;
            // The two dashes of "<!--" count towards a closing "-->" ("<!-->" ends at once).
            dashes = 2;
            // With the loop's own ++i this lands just behind "<!--", so its dashes are not counted
            // twice.
            i += 3;
          }
        }
        break;
      case S::kEscaped:
        if (c == '-') {
          ++dashes;
        } else if (c == '>' && dashes >= 2) {
          state = S::kData;
          dashes = 0;
        } else if (c == '<') {
          dashes = 0;
          // In this state a matching end tag still ends the script, even though the "<!--" was not
          // closed; only kDoubleEscaped holds it back.
          if (EndTagAt(i)) return i;
          if (name_at(i + 1, "script")) state = S::kDoubleEscaped;
        } else {
          dashes = 0;
        }
        break;
      case S::kDoubleEscaped:
        if (c == '-') {
          ++dashes;
        } else if (c == '>' && dashes >= 2) {
          state = S::kData;
          dashes = 0;
        } else if (c == '<') {
          dashes = 0;
          if (i + 1 < in.size() && in[i + 1] == '/' && name_at(i + 2, "script"))
            state = S::kEscaped;
        } else {
          dashes = 0;
        }
        break;
    }
  }
  return in.size();
}

// End tags go through the same attribute reading, so that a ">" inside a quoted value does not end
// them early; what was read is then thrown away.
void HtmlTokenizer::Tag(HtmlToken& token, bool end) {
  token.kind = end ? HtmlToken::Kind::kEndTag : HtmlToken::Kind::kStartTag;
  at_ += end ? 2 : 1;
  while (at_ < input_.size() && !IsSpace(input_[at_]) && input_[at_] != '/' && input_[at_] != '>') {
    AppendNameChar(input_[at_++], token.name);
  }
  Attributes(token);
  if (end) {
    token.attributes.clear();
    token.written_attributes = 0;
    token.self_closing = false;
  }
}

// From just after the tag's name to its ">". A tag cut short by the end of the page is no tag.
void HtmlTokenizer::Attributes(HtmlToken& token) {
  std::unordered_set<std::string> names;  // once the list is long enough to search slowly
  auto add = [&](std::string name, std::string value) {
    // Counts before the check for repeats, so repeated names use up the limit too. With a limit of
    // 3, a fourth attribute raises the count to 4 and is not stored, though the scan still runs to
    // the tag's end.
    if (++token.written_attributes > max_attributes_) return;
    if (token.attributes.size() < 16) {
      for (const HtmlAttribute& attribute : token.attributes) {
        if (attribute.name == name) return;
      }
      // The sixteenth distinct name fills the set with the 15 stored names and itself. From then
      // on the set alone finds repeats, so it must hold each stored name.
      if (token.attributes.size() == 15) {
        for (const HtmlAttribute& attribute : token.attributes) names.insert(attribute.name);
        names.insert(name);
      }
    } else if (!names.insert(name).second) {
      return;
    }
    token.attributes.push_back({std::move(name), std::move(value)});
  };
  auto skip_space = [&] {
    while (at_ < input_.size() && IsSpace(input_[at_])) ++at_;
  };
  auto value_char = [&](std::string& value) {
    const char c = input_[at_];
    if (c == '&') {
      CharacterReference reference = ReadCharacterReference(input_.substr(at_ + 1), true);
      if (reference.length == 0) {
        value += '&';
        ++at_;
      } else {
        value += reference.text;
        at_ += 1 + reference.length;
      }
    } else if (c == '\0') {
      value += kReplacement;
      ++at_;
    } else {
      value += c;
      ++at_;
    }
  };
  // Moving to the end of the input makes the following calls of Next return kEnd as well.
  auto dropped = [&] {
    token.kind = HtmlToken::Kind::kEnd;
    at_ = input_.size();
  };
  while (true) {
    skip_space();
    if (at_ >= input_.size()) return dropped();
    if (input_[at_] == '>') {
      ++at_;
      return;
    }
    // Only a "/" directly before ">" closes the tag itself. In `<br/ >` it is skipped, and in
    // `<a/b>` it merely separates the name from the attribute "b".
    if (input_[at_] == '/') {
      ++at_;
      if (at_ < input_.size() && input_[at_] == '>') {
        token.self_closing = true;
        ++at_;
        return;
      }
      continue;
    }
    std::string name;
    // Taking the first character without a test ensures that each round moves forward.
    AppendNameChar(input_[at_++], name);  // may be "=": part of the name when it comes first
    while (at_ < input_.size() && !IsSpace(input_[at_]) && input_[at_] != '/' &&
           input_[at_] != '>' && input_[at_] != '=') {
      AppendNameChar(input_[at_++], name);
    }
    skip_space();
    std::string value;
    if (at_ < input_.size() && input_[at_] == '=') {
      ++at_;
      skip_space();
      if (at_ >= input_.size()) return dropped();
      const char quote = input_[at_];
      if (quote == '"' || quote == '\'') {
        ++at_;
        while (at_ < input_.size() && input_[at_] != quote) value_char(value);
        if (at_ >= input_.size()) return dropped();
        ++at_;
      } else {
        // A "/" belongs to an unquoted value: `<a href=x/>` gives "x/" and is not self-closing.
        // For `<a b=>` the loop does not run and the value stays empty.
        while (at_ < input_.size() && !IsSpace(input_[at_]) && input_[at_] != '>')
          value_char(value);
        if (at_ >= input_.size()) return dropped();
      }
    }
    add(std::move(name), std::move(value));
  }
}

// A comment whose text starts at `text_start` and ends before `ends` ("-->" for a comment,
// ">" for a bogus one) or at the end of the page. Comments are counted, not kept.
void HtmlTokenizer::Comment(HtmlToken& token, size_t text_start, std::string_view ends) {
  token.kind = HtmlToken::Kind::kComment;
  const std::string_view text = input_.substr(std::min(text_start, input_.size()));
  if (ends == ">") {
    const size_t close = text.find('>');
    at_ = close == std::string_view::npos ? input_.size() : text_start + close + 1;
    return;
  }
  // "<!-->" and "<!--->" are whole comments; a comment also ends at "--!>".
  if (text.starts_with(">")) {
    at_ = text_start + 1;
  } else if (text.starts_with("->")) {
    at_ = text_start + 2;
  } else {
    // One pass: each "--" either ends the comment (followed by ">" or "!>") or is text.
    at_ = input_.size();
    // The search moves on by one, not two, so that overlapping dashes are seen. In "<!--a--->" the
    // text is "a--->": the "--" at 1 is followed by "-", the one at 2 by ">", and the cursor goes
    // to 4 + 2 + 3 = 9.
    for (size_t dashes = text.find("--"); dashes != std::string_view::npos;
         dashes = text.find("--", dashes + 1)) {
      const std::string_view after = text.substr(dashes + 2);
      if (after.starts_with(">")) {
        at_ = text_start + dashes + 3;
        break;
      }
      if (after.starts_with("!>")) {
        at_ = text_start + dashes + 4;
        break;
      }
    }
  }
}

void HtmlTokenizer::Doctype(HtmlToken& token) {
  token.kind = HtmlToken::Kind::kDoctype;
  const size_t from = at_ + 9;
  // Quotes are not considered: a ">" inside an identifier ends the DOCTYPE, and ReadDoctype then
  // sees that identifier without its closing quote.
  const size_t close = input_.find('>', from);
  const bool closed = close != std::string_view::npos;
  const size_t end = closed ? close : input_.size();
  const DoctypeFields fields = ReadDoctype(input_.substr(from, end - from), closed);
  token.name = fields.name;
  token.quirks = Quirks(fields);
  at_ = closed ? end + 1 : end;
}

}  // namespace talmora::news
