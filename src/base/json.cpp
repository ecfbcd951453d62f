/*
 * Parses JSON text strictly and reads typed fields out of the result. ParseJson feeds the parser's
 * events to DocumentBuilder, which grows the tree in place and stops at the first fault.
 * ObjectDecoder then looks up members by name, ignoring ASCII case, and its Read overloads convert
 * them. A missing or null member is no error and leaves the caller's variable as it was, so
 * defaults must be set before reading.
 */
#include "base/json.h"

#include <fmt/format.h>

#include <limits>
#include <vector>

#include "base/quote.h"

namespace talmora {
namespace {

// Folds A to Z only; other bytes, those of UTF-8 sequences included, must match exactly.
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

// Builds the document from the parser's events, refusing duplicate keys and deep nesting as it
// goes. (The parser's own callback interface does the same checks far more slowly.)
class DocumentBuilder {
 public:
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  explicit DocumentBuilder(Json& root) : root_(root) {}
  const std::string& error() const { return error_; }

  // In all the event handlers, returning false tells the parser to stop.
  bool null() { return Place(nullptr) != nullptr; }
  bool boolean(bool value) { return Place(value) != nullptr; }
  bool number_integer(Json::number_integer_t value) { return Place(value) != nullptr; }
  bool number_unsigned(Json::number_unsigned_t value) { return Place(value) != nullptr; }
  bool number_float(Json::number_float_t value, const string_t&) { return Place(value) != nullptr; }
  bool string(string_t& value) { return Place(std::move(value)) != nullptr; }
  bool binary(binary_t&) { return Refuse("invalid JSON: binary value"); }

  bool start_object(std::size_t) { return Open(Json::object()); }
  bool start_array(std::size_t) { return Open(Json::array()); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }

  // The member is created at once, as null, and the value event that follows fills it. Names are
  // compared exactly here: "id" and "ID" may stand together in a document, and Member refuses the
  // pair only when that field is read.
  bool key(string_t& name) {
    auto& object = stack_.back()->get_ref<Json::object_t&>();
    auto [slot, inserted] = object.try_emplace(name);
    if (!inserted) return Refuse("invalid JSON: duplicate key " + Quote(name));
    member_ = &slot->second;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    return Refuse(ParserMessage(e));
  }

 private:
  // Puts a value where the parser is: the root, the end of an array, or the last key's slot.
  Json* Place(Json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    if (stack_.back()->is_array()) {
      auto& array = stack_.back()->get_ref<Json::array_t&>();
      array.push_back(std::move(value));
      return &array.back();
    }
    *member_ = std::move(value);
    return member_;
  }
  bool Open(Json empty) {
    // Checked before the container is placed: kMaxJsonDepth of them may be open at once, and one
    // more is refused.
    if (stack_.size() >= static_cast<size_t>(kMaxJsonDepth)) {
      return Refuse("invalid JSON: nesting too deep");
    }
    // The stack keeps the address of the placed container, so its contents go straight into the
    // tree and Close has nothing to copy.
    stack_.push_back(Place(std::move(empty)));
    return true;
  }
  bool Close() {
    stack_.pop_back();
    return true;
  }
  bool Refuse(std::string message) {
    error_ = std::move(message);
    return false;
  }

  Json& root_;
  // The open containers, outermost first. The pointers stay good because only the innermost
  // container grows: an array cannot gain an element, and so move the others, while one of its
  // elements is still open.
  std::vector<Json*> stack_;
  // Meaningful only from a key to its value. In {"a":{"b":1},"c":2} it still points at the slot of
  // "b" when the inner object closes, but the key "c" resets it before the next value.
  Json* member_ = nullptr;
  std::string error_;
};

}  // namespace

Result<Json> ParseJson(std::string_view text) {
  Json root;
  DocumentBuilder builder(root);
  bool parsed = false;
  try {
    parsed = Json::sax_parse(text.data(), text.data() + text.size(), &builder);
  } catch (const Json::exception& e) {
    return Fail(ParserMessage(e));
  }
  // On failure the partly built tree is dropped with `root`, and the caller gets only the error.
  if (!parsed) return Fail(builder.error().empty() ? "invalid JSON" : builder.error());
  return root;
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
  // The library counts unsigned values as integers too, hence the second test; they need the range
  // check below.
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<int64_t>();
  if (value.is_number_unsigned()) {
    auto unsigned_value = value.get<uint64_t>();
    if (unsigned_value <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return static_cast<int64_t>(unsigned_value);
    }
  }
  // Reached by unsigned values above the int64 maximum, such as 9223372036854775808, and by
  // floating-point ones: 1.0 is refused although it is whole.
  if (value.is_number()) {
    return Fail(
        fmt::format("json: cannot unmarshal number {} into {} of type int64", value.dump(), where));
  }
  return Fail(
      fmt::format("json: cannot unmarshal {} into {} of type int64", JsonTypeName(value), where));
}

Result<ObjectDecoder> ObjectDecoder::Open(const Json& value, std::string_view record) {
  // A null record opens as one without members, so each Read succeeds and changes nothing.
  if (value.is_null()) return ObjectDecoder(nullptr, record);
  if (!value.is_object()) {
    return Fail(fmt::format("json: cannot unmarshal {} into value of type {}", JsonTypeName(value),
                            record));
  }
  // The decoder gets a pointer to `value`, which must therefore outlive it.
  return ObjectDecoder(&value, record);
}

Result<const Json*> ObjectDecoder::Member(std::string_view key) const {
  if (object_ == nullptr) return nullptr;
  const Json* found = nullptr;
  std::string_view found_key;
  // Goes through the whole object even after a match, to find a second key differing only in case.
  // Such a pair is an error, as neither spelling has precedence.
  for (const auto& [name, value] : object_->items()) {
    if (!EqualFold(name, key)) continue;
    if (found != nullptr) {
      return Fail(fmt::format("json: keys {} and {} both name {}.{}", Quote(found_key), Quote(name),
                              record_, key));
    }
    found = &value;
    found_key = name;
  }
  // Comes after the loop, so {"a":null,"A":1} is still refused as ambiguous.
  if (found != nullptr && found->is_null()) return nullptr;
  return found;
}

Error ObjectDecoder::TypeError(std::string_view key, const Json& value,
                               std::string_view type) const {
  return Error(fmt::format("json: cannot unmarshal {} into field {}.{} of type {}",
                           JsonTypeName(value), record_, key, type));
}

// As in the other overloads, `out` is written only once the type has been checked, so an error
// leaves it unchanged.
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
