// A read-only JSON document tuned for signed metadata: one pass over the text, strings without
// escapes stay views into it, and every object's members are kept sorted by key bytes, which is
// both the canonical order that signatures cover and what makes lookups and the duplicate-key
// check cheap. Refuses duplicate keys, invalid UTF-8, integers beyond 64 bits and nesting deeper
// than 512 levels. Values live as long as their Document.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace talmora::tuf {

class Document;

class JsonValue {
 public:
  enum class Kind : uint8_t { kNull, kBool, kInteger, kFloat, kString, kArray, kObject };
  using Member = std::pair<std::string_view, const JsonValue*>;

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::kNull; }
  bool is_boolean() const { return kind_ == Kind::kBool; }
  bool is_number_integer() const { return kind_ == Kind::kInteger; }
  bool is_string() const { return kind_ == Kind::kString; }
  bool is_array() const { return kind_ == Kind::kArray; }
  bool is_object() const { return kind_ == Kind::kObject; }

  bool boolean() const { return boolean_; }
  int64_t integer() const { return integer_; }
  // The string's content, or a number's text as written.
  std::string_view text() const { return text_; }

  // Object members in ascending key order, and array elements in order.
  std::span<const Member> members() const;
  std::span<const JsonValue* const> elements() const;
  size_t size() const { return count_; }

  // The member named exactly `key`, or nullptr.
  const JsonValue* find(std::string_view key) const;

 private:
  friend class DocumentParser;
  // Kept small: a large targets list has tens of thousands of values. Members and elements live
  // in the document's pools; `first` and `count` say where.
  Kind kind_ = Kind::kNull;
  bool boolean_ = false;
  uint32_t first_ = 0;
  uint32_t count_ = 0;
  int64_t integer_ = 0;
  std::string_view text_;
  const Document* document_ = nullptr;
};

class Document {
 public:
  static Result<std::unique_ptr<Document>> Parse(std::string text);

  const JsonValue& root() const { return *root_; }

 private:
  friend class DocumentParser;
  friend class JsonValue;
  std::string text_;
  std::deque<JsonValue> values_;       // stable addresses
  std::deque<std::string> unescaped_;  // strings that needed unescaping
  std::vector<JsonValue::Member> members_;
  std::vector<const JsonValue*> elements_;
  const JsonValue* root_ = nullptr;
};

// The canonical JSON form that TUF signatures cover: sorted keys, no whitespace, only '"' and
// '\' escaped, integers only. Linear in the size of the value. `size_hint`: the length of the
// text the value was parsed from, which the canonical form never exceeds.
Result<std::string> CanonicalJson(const JsonValue& value, size_t size_hint = 0);

}  // namespace talmora::tuf
