// Reading JSON documents into records. Parsing refuses what a hostile file could use to confuse
// or exhaust us (duplicate keys, excessive nesting, invalid UTF-8, numbers out of range); decoding
// matches member names regardless of letter case, ignores members the record does not have, and
// fails on a member of the wrong JSON type. A JSON null counts as an absent member.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace talmora {

using Json = nlohmann::json;

// Deeper documents are refused; none of ours nests more than a handful of levels.
inline constexpr int kMaxJsonDepth = 512;

Result<Json> ParseJson(std::string_view text);

// Name of a value's JSON type as the decoding errors print it: "string", "number", ...
std::string_view JsonTypeName(const Json& value);

class ObjectDecoder {
 public:
  // `record` names the record in error messages. Fails unless `value` is an object or null.
  static Result<ObjectDecoder> Open(const Json& value, std::string_view record);

  // The member named `key` regardless of letter case, or nullptr when it is absent or null.
  // Two members that both match are refused.
  Result<const Json*> Member(std::string_view key) const;

  // Each leaves `out` unchanged when the member is absent.
  Status Read(std::string_view key, std::string& out) const;
  Status Read(std::string_view key, int64_t& out) const;
  Status Read(std::string_view key, bool& out) const;

  // The error for a member of the wrong JSON type.
  Error TypeError(std::string_view key, const Json& value, std::string_view type) const;

 private:
  ObjectDecoder(const Json* object, std::string_view record) : object_(object), record_(record) {}

  const Json* object_;  // nullptr for a JSON null: every member is absent
  std::string record_;
};

// A JSON value as a signed 64-bit integer; fails for fractions, exponents and out-of-range values.
Result<int64_t> JsonInt64(const Json& value, std::string_view where);

}  // namespace talmora
