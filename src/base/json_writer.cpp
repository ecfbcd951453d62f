/*
 * Builds JSON text by appending to one string in call order. Keys and values first pass through
 * BeforeValue, which adds the comma and line break; `has_members_` is a stack with one flag per
 * open container, and `after_key_` marks a value that completes a member. The writer relies on the
 * caller to match each Begin with its End and to put a Key before each value in an object.
 */
#include "base/json_writer.h"

#include <fmt/format.h>

#include "base/utf8.h"

namespace talmora {

void AppendJsonString(std::string& out, std::string_view value) {
  out.push_back('"');
  size_t i = 0;
  while (i < value.size()) {
    unsigned char c = static_cast<unsigned char>(value[i]);
    if (c >= 0x80) {
      auto [rune, width] = DecodeUtf8Rune(value.substr(i));
      // Only one byte is skipped, so the two bytes 0xff 0xff give two replacement escapes.
      if (width == 0) {
        out += "\\ufffd";
        ++i;
      } else {
        // JSON allows these two raw, but JavaScript before ES2019 took them as line ends inside a
        // string literal.
        if (rune == 0x2028 || rune == 0x2029) {
          out += fmt::format("\\u{:04x}", static_cast<uint32_t>(rune));
        } else {
          out.append(value.substr(i, width));
        }
        i += width;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '<':
      case '>':
      case '&': out += fmt::format("\\u{:04x}", c); break;
      default:
        if (c < 0x20) {
          out += fmt::format("\\u{:04x}", c);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
  out.push_back('"');
}

void JsonWriter::NewLine(size_t depth) {
  if (indent_ == 0) return;
  out_.push_back('\n');
  out_.append(depth * static_cast<size_t>(indent_), ' ');
}

void JsonWriter::BeforeValue() {
  // Key has already written the comma and line break for this member.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_members_.empty()) return;
  if (has_members_.back()) out_.push_back(',');
  has_members_.back() = true;
  NewLine(has_members_.size());
}

void JsonWriter::Open(char bracket) {
  BeforeValue();
  out_.push_back(bracket);
  has_members_.push_back(false);
}

void JsonWriter::Close(char bracket) {
  bool had_members = has_members_.back();
  has_members_.pop_back();
  // After the pop the size is the parent's depth, so the bracket lines up with the line that
  // opened it; an empty container stays "{}" or "[]".
  if (had_members) NewLine(has_members_.size());
  out_.push_back(bracket);
}

JsonWriter& JsonWriter::BeginObject() {
  Open('{');
  return *this;
}
JsonWriter& JsonWriter::EndObject() {
  Close('}');
  return *this;
}
JsonWriter& JsonWriter::BeginArray() {
  Open('[');
  return *this;
}
JsonWriter& JsonWriter::EndArray() {
  Close(']');
  return *this;
}

JsonWriter& JsonWriter::Key(std::string_view key) {
  BeforeValue();
  AppendJsonString(out_, key);
  out_ += indent_ == 0 ? ":" : ": ";
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view value) {
  BeforeValue();
  AppendJsonString(out_, value);
  return *this;
}

JsonWriter& JsonWriter::Int(int64_t value) {
  BeforeValue();
  fmt::format_to(std::back_inserter(out_), "{}", value);
  return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
  BeforeValue();
  out_ += value ? "true" : "false";
  return *this;
}

}  // namespace talmora
