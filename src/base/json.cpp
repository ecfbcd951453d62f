#include "base/json.h"

#include <fmt/format.h>

#include <limits>
#include <unordered_set>
#include <vector>

#include "base/quote.h"

namespace talmora {
namespace {

// Thrown inside the parser's callback to stop parsing; never escapes ParseJson.
struct Refusal {
  std::string message;
};

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// nlohmann's messages begin with an internal tag in brackets that means nothing to a reader.
std::string ParserMessage(const std::exception& e) {
  std::string_view text = e.what();
  if (!text.empty() && text.front() == '[') {
    auto end = text.find("] ");
    if (end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return "invalid JSON: " + std::string(text);
}

}  // namespace

Result<Json> ParseJson(std::string_view text) {
  std::vector<std::unordered_set<std::string>> keys_per_object;
  auto watch = [&](int depth, Json::parse_event_t event, Json& parsed) -> bool {
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start:
        if (depth >= kMaxJsonDepth) throw Refusal{"invalid JSON: nesting too deep"};
        if (event == Json::parse_event_t::object_start) keys_per_object.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        keys_per_object.pop_back();
        break;
      case Json::parse_event_t::key:
        if (!keys_per_object.back().insert(parsed.get_ref<const std::string&>()).second) {
          throw Refusal{"invalid JSON: duplicate key " + Quote(parsed.get_ref<const std::string&>())};
        }
        break;
      default:
        break;
    }
    return true;
  };
  try {
    return Json::parse(text.begin(), text.end(), watch);
  } catch (const Refusal& refusal) {
    return Fail(refusal.message);
  } catch (const Json::exception& e) {
    return Fail(ParserMessage(e));
  }
}

std::string_view JsonTypeName(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "bool";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "number";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "array";
    case Json::value_t::object: return "object";
    default: return "value";
  }
}

Result<int64_t> JsonInt64(const Json& value, std::string_view where) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<int64_t>();
  if (value.is_number_unsigned()) {
    auto unsigned_value = value.get<uint64_t>();
    if (unsigned_value <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return static_cast<int64_t>(unsigned_value);
    }
  }
  if (value.is_number()) {
    return Fail(fmt::format("json: cannot unmarshal number {} into {} of type int64",
                            value.dump(), where));
  }
  return Fail(fmt::format("json: cannot unmarshal {} into {} of type int64", JsonTypeName(value),
                          where));
}

Result<ObjectDecoder> ObjectDecoder::Open(const Json& value, std::string_view record) {
  if (value.is_null()) return ObjectDecoder(nullptr, record);
  if (!value.is_object()) {
    return Fail(fmt::format("json: cannot unmarshal {} into value of type {}",
                            JsonTypeName(value), record));
  }
  return ObjectDecoder(&value, record);
}

Result<const Json*> ObjectDecoder::Member(std::string_view key) const {
  if (object_ == nullptr) return nullptr;
  const Json* found = nullptr;
  std::string_view found_key;
  for (const auto& [name, value] : object_->items()) {
    if (!EqualFold(name, key)) continue;
    if (found != nullptr) {
      return Fail(fmt::format("json: keys {} and {} both name {}.{}", Quote(found_key),
                              Quote(name), record_, key));
    }
    found = &value;
    found_key = name;
  }
  if (found != nullptr && found->is_null()) return nullptr;
  return found;
}

Error ObjectDecoder::TypeError(std::string_view key, const Json& value,
                               std::string_view type) const {
  return Error(fmt::format("json: cannot unmarshal {} into field {}.{} of type {}",
                           JsonTypeName(value), record_, key, type));
}

Status ObjectDecoder::Read(std::string_view key, std::string& out) const {
  auto member = Member(key);
  if (!member) return Fail(member.error());
  if (*member == nullptr) return {};
  if (!(*member)->is_string()) return Fail(TypeError(key, **member, "string"));
  out = (*member)->get<std::string>();
  return {};
}

Status ObjectDecoder::Read(std::string_view key, int64_t& out) const {
  auto member = Member(key);
  if (!member) return Fail(member.error());
  if (*member == nullptr) return {};
  auto value = JsonInt64(**member, fmt::format("field {}.{}", record_, key));
  if (!value) return Fail(value.error());
  out = *value;
  return {};
}

Status ObjectDecoder::Read(std::string_view key, bool& out) const {
  auto member = Member(key);
  if (!member) return Fail(member.error());
  if (*member == nullptr) return {};
  if (!(*member)->is_boolean()) return Fail(TypeError(key, **member, "bool"));
  out = (*member)->get<bool>();
  return {};
}

}  // namespace talmora
