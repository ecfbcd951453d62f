/*
 * Serialises a parsed JSON tree by walking it recursively and appending to one shared output
 * buffer. The first value with no canonical form stops the walk, its error passes up through each
 * level, and CanonicalJson then drops the partial text.
 */
#include "tuf/canonical_json.h"

#include <fmt/format.h>

#include <vector>

namespace talmora::tuf {
namespace {

// Other bytes, control characters included, go out raw: a newline stays the single byte 0x0a.
void AppendString(std::string& out, const std::string& text) {
  out.push_back('"');
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
}

Status Append(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: out += "null"; return {};
    case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return {};
    case Json::value_t::number_integer:
      fmt::format_to(std::back_inserter(out), "{}", value.get<int64_t>());
      return {};
    // Kept apart from the signed case so that values above the int64_t maximum, such as
    // 9223372036854775808, print unchanged instead of turning negative.
    case Json::value_t::number_unsigned:
      fmt::format_to(std::back_inserter(out), "{}", value.get<uint64_t>());
      return {};
    case Json::value_t::string: AppendString(out, value.get_ref<const std::string&>()); return {};
    case Json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& element : value) {
        if (!first) out.push_back(',');
        first = false;
        if (auto appended = Append(out, element); !appended) return appended;
      }
      out.push_back(']');
      return {};
    }
    case Json::value_t::object: {
      // The document's object type keeps members ordered by key bytes already.
      out.push_back('{');
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out.push_back(',');
        first = false;
        AppendString(out, key);
        out.push_back(':');
        if (auto appended = Append(out, member); !appended) return appended;
      }
      out.push_back('}');
      return {};
    }
    // Floats land here, even whole ones such as 1.0.
    default:
      return Fail("canonical JSON has no floating-point numbers");
  }
}

}  // namespace

Result<std::string> CanonicalJson(const Json& value) {
  std::string out;
  if (auto appended = Append(out, value); !appended) return Fail(appended.error());
  return out;
}

}  // namespace talmora::tuf
