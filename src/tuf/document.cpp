/*
 * Parses JSON text into a tree of values kept in pools of one Document, and writes such a tree
 * back in canonical form. Document::Parse takes the text over and runs a recursive-descent
 * DocumentParser on it; strings and numbers become views of that text, or of an unescaped copy, so
 * they live only as long as the Document. Containers hold an index range into the shared member or
 * element pool, and an object's range is sorted by key, which both find and the canonical writer
 * rely on. The first error ends the parse and no Document is returned.
 */
#include "tuf/document.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>

namespace talmora::tuf {

// The span points into the document's pool, so it must not outlive the Document. Any other kind
// gives an empty span, which lets find answer nullptr for a non-object without a check of its own.
std::span<const JsonValue::Member> JsonValue::members() const {
  if (kind_ != Kind::kObject || count_ == 0) return {};
  return {document_->members_.data() + first_, count_};
}

std::span<const JsonValue* const> JsonValue::elements() const {
  if (kind_ != Kind::kArray || count_ == 0) return {};
  return {document_->elements_.data() + first_, count_};
}

// Binary search over the order ParseObject left, by unescaped key bytes. A member whose value is
// JSON null still gives a pointer; nullptr means there is no such member.
const JsonValue* JsonValue::find(std::string_view key) const {
  auto all = members();
  auto found =
      std::lower_bound(all.begin(), all.end(), key,
                       [](const Member& member, std::string_view k) { return member.first < k; });
  return found != all.end() && found->first == key ? found->second : nullptr;
}

namespace {

// Bytes that end the plain run of a string: the quote, a backslash, control characters and
// non-ASCII bytes (which need a UTF-8 check).
constexpr std::array<bool, 256> StringStops() {
  std::array<bool, 256> stop{};
  for (int c = 0; c < 256; ++c) stop[c] = c < 0x20 || c >= 0x80 || c == '"' || c == '\\';
  return stop;
}
// Indexed by unsigned byte, so callers must cast first: a plain char above 0x7f may be negative.
constexpr std::array<bool, 256> kStringStop = StringStops();

constexpr std::array<bool, 256> CanonicalEscapes() {
  std::array<bool, 256> escape{};
  escape['"'] = escape['\\'] = true;
  return escape;
}
constexpr std::array<bool, 256> kCanonicalEscape = CanonicalEscapes();

}  // namespace

// A cursor, at_, moves over the text; ParseValue and the container, number and string methods
// below it start on the first byte of their construct and leave the cursor just past it. After a
// failure the cursor and the stacks stay as they are, so a parser serves one document.
class DocumentParser {
 public:
  explicit DocumentParser(Document& document)
      : document_(document), text_(document.text_), end_(text_.size()) {}

  Result<const JsonValue*> ParseAll() {
    SkipSpace();
    auto value = ParseValue(0);
    if (!value) return value;
    SkipSpace();
    if (at_ != end_) return Refuse("unexpected text after the document");
    return value;
  }

 private:
  // Limits the recursion here and, since the tree can be no deeper, that of AppendCanonical too.
  // The outermost container is at depth 1: 512 nested levels pass, the 513th is refused.
  static constexpr int kMaxDepth = 512;

  std::unexpected<talmora::Error> Refuse(std::string_view what) const {
    return Fail(fmt::format("invalid JSON: {} at offset {}", what, at_));
  }

  void SkipSpace() {
    while (at_ < end_) {
      char c = text_[at_];
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return;
      ++at_;
    }
  }

  // Compares before moving, so a mismatch leaves at_ where it was. Near the end of the text substr
  // comes out shorter, which cannot equal the word.
  bool Literal(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  // ParseObject and ParseArray keep the returned reference while nested values are added, and the
  // tree stores such addresses, so values_ must be a container whose elements stay put as it
  // grows.
  JsonValue& NewValue(JsonValue::Kind kind) {
    JsonValue& value = document_.values_.emplace_back();
    value.kind_ = kind;
    value.document_ = &document_;
    return value;
  }

  Result<const JsonValue*> ParseValue(int depth) {
    if (at_ >= end_) return Refuse("unexpected end of text");
    switch (text_[at_]) {
      case '{': return ParseObject(depth + 1);
      case '[': return ParseArray(depth + 1);
      case '"': {
        auto text = ParseString();
        if (!text) return Fail(text.error());
        JsonValue& value = NewValue(JsonValue::Kind::kString);
        value.text_ = *text;
        return &value;
      }
      case 't':
      case 'f': {
        bool truth = text_[at_] == 't';
        if (!Literal(truth ? "true" : "false")) return Refuse("invalid literal");
        JsonValue& value = NewValue(JsonValue::Kind::kBool);
        value.boolean_ = truth;
        return &value;
      }
      case 'n':
        if (!Literal("null")) return Refuse("invalid literal");
        return &NewValue(JsonValue::Kind::kNull);
      // Any other byte goes to the number parser, which answers "invalid value" when it finds no
      // digit.
      default: return ParseNumber();
    }
  }

  Result<const JsonValue*> ParseObject(int depth) {
    if (depth > kMaxDepth) return Refuse("nesting too deep");
    ++at_;  // '{'
    JsonValue& object = NewValue(JsonValue::Kind::kObject);
    SkipSpace();
    if (at_ < end_ && text_[at_] == '}') {
      ++at_;
      return &object;
    }
    // Members gather on a shared stack and move into the object once, at their final size.
    const size_t first = member_stack_.size();
    for (;;) {
      SkipSpace();
      if (at_ >= end_ || text_[at_] != '"') return Refuse("expected a member name");
      auto key = ParseString();
      if (!key) return Fail(key.error());
      SkipSpace();
      if (at_ >= end_ || text_[at_] != ':') return Refuse("expected ':'");
      ++at_;
      SkipSpace();
      auto value = ParseValue(depth);
      if (!value) return value;
      member_stack_.emplace_back(*key, *value);
      SkipSpace();
      // A comma leads back to the member-name check, so a trailing one, as in {"a":1,}, is
      // refused.
      if (at_ < end_ && text_[at_] == ',') {
        ++at_;
        continue;
      }
      if (at_ < end_ && text_[at_] == '}') {
        ++at_;
        break;
      }
      return Refuse("expected ',' or '}'");
    }
    // Nested objects have already cut their own members off the stack, so from first to the end
    // lies only this object's. The iterator is taken after the loop because pushes may reallocate
    // the stack.
    auto begin = member_stack_.begin() + static_cast<std::ptrdiff_t>(first);
    // Equal keys are refused just below, so their order never shows: no stable sort needed.
    std::sort(begin, member_stack_.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    auto duplicate =
        std::adjacent_find(begin, member_stack_.end(),
                           [](const auto& a, const auto& b) { return a.first == b.first; });
    if (duplicate != member_stack_.end()) {
      return Fail(fmt::format("invalid JSON: duplicate key \"{}\"", duplicate->first));
    }
    // Inner objects reach the pool before the outer one: for {"a":{"b":1},"c":2} the inner object
    // gets first_ 0 and count_ 1, the outer first_ 1 and count_ 2.
    object.first_ = static_cast<uint32_t>(document_.members_.size());
    object.count_ = static_cast<uint32_t>(member_stack_.size() - first);
    document_.members_.insert(document_.members_.end(), begin, member_stack_.end());
    member_stack_.resize(first);
    return &object;
  }

  Result<const JsonValue*> ParseArray(int depth) {
    if (depth > kMaxDepth) return Refuse("nesting too deep");
    ++at_;  // '['
    JsonValue& array = NewValue(JsonValue::Kind::kArray);
    SkipSpace();
    if (at_ < end_ && text_[at_] == ']') {
      ++at_;
      return &array;
    }
    // The same stack scheme as for objects, except that elements keep their written order. Nested
    // arrays push above first and cut back to their own start, which keeps each array's pointers
    // contiguous in the pool.
    const size_t first = element_stack_.size();
    for (;;) {
      SkipSpace();
      auto value = ParseValue(depth);
      if (!value) return value;
      element_stack_.push_back(*value);
      SkipSpace();
      if (at_ < end_ && text_[at_] == ',') {
        ++at_;
        continue;
      }
      if (at_ < end_ && text_[at_] == ']') {
        ++at_;
        auto begin = element_stack_.begin() + static_cast<std::ptrdiff_t>(first);
        array.first_ = static_cast<uint32_t>(document_.elements_.size());
        array.count_ = static_cast<uint32_t>(element_stack_.size() - first);
        document_.elements_.insert(document_.elements_.end(), begin, element_stack_.end());
        element_stack_.resize(first);
        return &array;
      }
      return Refuse("expected ',' or ']'");
    }
  }

  Result<const JsonValue*> ParseNumber() {
    size_t start = at_;
    if (at_ < end_ && text_[at_] == '-') ++at_;
    auto digits = [&] {
      size_t from = at_;
      while (at_ < end_ && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
      return at_ - from;
    };
    size_t integer_start = at_;
    size_t integer_digits = digits();
    if (integer_digits == 0) return Refuse("invalid value");
    // A lone 0 passes, while 01 and -01 do not.
    if (integer_digits > 1 && text_[integer_start] == '0') return Refuse("invalid number");
    // A fraction or an exponent makes the value a float whatever its size, so 1.0 and 1e2 are both
    // kFloat, and the canonical writer refuses them.
    bool integral = true;
    if (at_ < end_ && text_[at_] == '.') {
      ++at_;
      if (digits() == 0) return Refuse("invalid number");
      integral = false;
    }
    if (at_ < end_ && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (at_ < end_ && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      if (digits() == 0) return Refuse("invalid number");
      integral = false;
    }
    std::string_view written = text_.substr(start, at_ - start);
    JsonValue& value = NewValue(integral ? JsonValue::Kind::kInteger : JsonValue::Kind::kFloat);
    value.text_ = written;
    if (integral) {
      // from_chars accepts the minus sign and reports a value that does not fit integer_. Floats
      // are not converted at all and keep only their text.
      auto [end, error] =
          std::from_chars(written.data(), written.data() + written.size(), value.integer_);
      if (error != std::errc() || end != written.data() + written.size()) {
        return Refuse("number out of range");
      }
    }
    return &value;
  }

  static bool ValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
      auto c = static_cast<unsigned char>(text[i]);
      if (c < 0x80) {
        ++i;
        continue;
      }
      size_t length;
      uint32_t rune;
      if ((c & 0xe0) == 0xc0) {
        length = 2, rune = c & 0x1f;
      } else if ((c & 0xf0) == 0xe0) {
        length = 3, rune = c & 0x0f;
      } else if ((c & 0xf8) == 0xf0) {
        length = 4, rune = c & 0x07;
      } else {
        return false;
      }
      if (i + length > text.size()) return false;
      for (size_t k = 1; k < length; ++k) {
        auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xc0) != 0x80) return false;
        rune = rune << 6 | (next & 0x3f);
      }
      // The smallest rune each length may carry, indexed by that length, to refuse overlong forms:
      // c0 80 decodes to 0, below the 0x80 that two bytes need.
      static constexpr uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
      if (rune < kMinimum[length] || rune > 0x10ffff || (rune >= 0xd800 && rune <= 0xdfff)) {
        return false;
      }
      i += length;
    }
    return true;
  }

  // Expects a rune that is no surrogate, which the caller has checked. For example 0xe9 becomes c3
  // a9: 0xe9 >> 6 is 3, and its low six bits are 0x29.
  static void AppendUtf8(std::string& out, uint32_t rune) {
    if (rune < 0x80) {
      out.push_back(static_cast<char>(rune));
    } else if (rune < 0x800) {
      out.push_back(static_cast<char>(0xc0 | rune >> 6));
      out.push_back(static_cast<char>(0x80 | (rune & 0x3f)));
    } else if (rune < 0x10000) {
      out.push_back(static_cast<char>(0xe0 | rune >> 12));
      out.push_back(static_cast<char>(0x80 | (rune >> 6 & 0x3f)));
      out.push_back(static_cast<char>(0x80 | (rune & 0x3f)));
    } else {
      out.push_back(static_cast<char>(0xf0 | rune >> 18));
      out.push_back(static_cast<char>(0x80 | (rune >> 12 & 0x3f)));
      out.push_back(static_cast<char>(0x80 | (rune >> 6 & 0x3f)));
      out.push_back(static_cast<char>(0x80 | (rune & 0x3f)));
    }
  }

  Result<uint32_t> Hex4() {
    if (at_ + 4 > end_) return Refuse("invalid escape");
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      char c = text_[at_++];
      value <<= 4;
      if (c >= '0' && c <= '9')
        value |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        value |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        value |= static_cast<uint32_t>(c - 'A' + 10);
      else
        return Refuse("invalid escape");
    }
    return value;
  }

  // Returns the content without its quotes. A string with no escapes is not copied: the view
  // points into the document's own text. The first backslash hands the rest to ParseEscapedString.
  Result<std::string_view> ParseString() {
    ++at_;  // opening quote
    size_t start = at_;
    bool plain_ascii = true;
    while (at_ < end_) {
      while (at_ < end_ && !kStringStop[static_cast<unsigned char>(text_[at_])]) ++at_;
      if (at_ >= end_) break;
      auto c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') {
        std::string_view content = text_.substr(start, at_ - start);
        ++at_;
        if (!plain_ascii && !ValidUtf8(content)) return Refuse("invalid UTF-8 in a string");
        return content;
      }
      if (c == '\\') return ParseEscapedString(start);
      if (c < 0x20) return Refuse("control character in a string");
      // Only noted here; the whole content is checked once, at the closing quote.
      if (c >= 0x80) plain_ascii = false;
      ++at_;
    }
    return Refuse("unterminated string");
  }

  // Entered with at_ on the first backslash and start at the string's first byte; what lies
  // between is copied as it is. The returned view points into an element of unescaped_, so those
  // strings must stay at their address as more are added.
  Result<std::string_view> ParseEscapedString(size_t start) {
    std::string& out = document_.unescaped_.emplace_back(text_.substr(start, at_ - start));
    size_t raw_start = start;
    while (at_ < end_) {
      auto c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') {
        ++at_;
        if (!ValidUtf8(out)) {
          // Refuse reports at_, so this makes the offset name the start of the string's content
          // rather than its end.
          at_ = raw_start;
          return Refuse("invalid UTF-8 in a string");
        }
        return std::string_view(out);
      }
      if (c < 0x20) return Refuse("control character in a string");
      if (c != '\\') {
        out.push_back(static_cast<char>(c));
        ++at_;
        continue;
      }
      if (++at_ >= end_) return Refuse("unterminated string");
      char escape = text_[at_++];
      switch (escape) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          auto high = Hex4();
          if (!high) return Fail(high.error());
          uint32_t rune = *high;
          if (rune >= 0xd800 && rune <= 0xdbff) {
            if (!Literal("\\u")) return Refuse("unpaired surrogate");
            auto low = Hex4();
            if (!low) return Fail(low.error());
            if (*low < 0xdc00 || *low > 0xdfff) return Refuse("unpaired surrogate");
            rune = 0x10000 + ((rune - 0xd800) << 10) + (*low - 0xdc00);
          } else if (rune >= 0xdc00 && rune <= 0xdfff) {
            return Refuse("unpaired surrogate");
          }
          AppendUtf8(out, rune);
          break;
        }
        default: return Refuse("invalid escape");
      }
    }
    return Refuse("unterminated string");
  }

  Document& document_;
  // Must stay declared before end_, whose initializer reads it.
  std::string_view text_;
  size_t at_ = 0;
  size_t end_;
  std::vector<JsonValue::Member> member_stack_;
  std::vector<const JsonValue*> element_stack_;
};

Result<std::unique_ptr<Document>> Document::Parse(std::string text) {
  auto document = std::make_unique<Document>();
  document->text_ = std::move(text);
  // Upper bounds (a member takes at least 4 bytes of text, an element 2): address space only,
  // pages are touched as they fill, and the pools never move while parsing.
  document->members_.reserve(document->text_.size() / 4 + 1);
  document->elements_.reserve(document->text_.size() / 2 + 1);
  // The parser takes views of text_, so the text must already be in its final place here.
  DocumentParser parser(*document);
  auto root = parser.ParseAll();
  if (!root) return Fail(root.error());
  document->root_ = *root;
  return document;
}

namespace {

void AppendCanonicalString(std::string& out, std::string_view text) {
  out.push_back('"');
  size_t plain = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (kCanonicalEscape[static_cast<unsigned char>(text[i])]) {
      out.append(text.data() + plain, i - plain);
      out.push_back('\\');
      // The escaped byte opens the next run, so it is copied right after its backslash: for a"b
      // the runs are a and then "b.
      plain = i;
    }
  }
  out.append(text.data() + plain, text.size() - plain);
  out.push_back('"');
}

Status AppendCanonical(std::string& out, const JsonValue& value) {
  switch (value.kind()) {
    case JsonValue::Kind::kNull: out += "null"; return {};
    case JsonValue::Kind::kBool: out += value.boolean() ? "true" : "false"; return {};
    // The digits go out as they were written, not formatted again from integer_.
    case JsonValue::Kind::kInteger: out += value.text(); return {};
    case JsonValue::Kind::kFloat: return Fail("canonical JSON has no floating-point numbers");
    case JsonValue::Kind::kString: AppendCanonicalString(out, value.text()); return {};
    case JsonValue::Kind::kArray: {
      out.push_back('[');
      bool first = true;
      for (const JsonValue* element : value.elements()) {
        if (!first) out.push_back(',');
        first = false;
        if (auto appended = AppendCanonical(out, *element); !appended) return appended;
      }
      out.push_back(']');
      return {};
    }
    case JsonValue::Kind::kObject: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, member] : value.members()) {
        if (!first) out.push_back(',');
        first = false;
        AppendCanonicalString(out, key);
        out.push_back(':');
        if (auto appended = AppendCanonical(out, *member); !appended) return appended;
      }
      out.push_back('}');
      return {};
    }
  }
  return {};
}

}  // namespace

// size_hint only presizes the buffer; a wrong one costs memory or reallocations but does not
// change the result.
Result<std::string> CanonicalJson(const JsonValue& value, size_t size_hint) {
  std::string out;
  out.reserve(size_hint);
  if (auto appended = AppendCanonical(out, value); !appended) return Fail(appended.error());
  return out;
}

}  // namespace talmora::tuf
