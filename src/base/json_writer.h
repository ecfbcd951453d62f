// Writes JSON text in exactly the order the caller gives, compact or indented by a number of
// spaces per level. Member order is part of our file formats (and of a content-derived key), so
// this writer never reorders anything.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace talmora {

class JsonWriter {
 public:
  // indent 0: compact, no whitespace at all. Otherwise one member per line, no final line break.
  explicit JsonWriter(int indent = 0) : indent_(indent) {}

  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  JsonWriter& Key(std::string_view key);
  JsonWriter& String(std::string_view value);
  JsonWriter& Int(int64_t value);
  JsonWriter& Bool(bool value);

  const std::string& text() const { return out_; }
  std::string Take() { return std::move(out_); }

 private:
  void BeforeValue();
  void Open(char bracket);
  void Close(char bracket);
  void NewLine(size_t depth);

  int indent_;
  std::string out_;
  std::vector<bool> has_members_;  // one per open object or array
  bool after_key_ = false;
};

// A JSON string literal, with the escaping that keeps it safe to embed in HTML as well.
void AppendJsonString(std::string& out, std::string_view value);

}  // namespace talmora
