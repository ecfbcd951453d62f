/*
 * Turns the JSON bytes of root, timestamp, snapshot and targets metadata into typed records,
 * refusing missing members, wrong types and out-of-range numbers with an error that names the
 * place. Each public parser hands a role-specific body to one shared template, which reads the
 * envelope, then the common fields, then runs the body. Signatures are collected but not checked
 * here: the record carries them with the canonical signed bytes for a later step. A targets record
 * shares ownership of its parsed document, because its entries point into it and are turned into
 * full records on demand.
 */
#include "tuf/metadata.h"

#include <fmt/format.h>

#include <set>
#include <type_traits>

#include "base/civil_time.h"
#include "base/hex.h"
#include "base/quote.h"
#include "base/sha256.h"
#include "release/repository_layout.h"
#include "tuf/document.h"
#include "tuf/hashes.h"

namespace talmora::tuf {
namespace {

// Field access for the strict, case-sensitive TUF formats. `where` names the object in errors.
class Fields {
 public:
  // Lets a variable be declared before TRY_ASSIGN fills it. `object_` is null until then, so
  // nothing may be looked up first.
  Fields() = default;
  // Keeps a pointer to `object`, not a copy, so the document must outlive this. The value must
  // already be known to be an object; `Of` is the way in when it is not.
  Fields(const JsonValue& object, std::string where) : object_(&object), where_(std::move(where)) {}

  static Result<Fields> Of(const JsonValue& value, const std::string& where) {
    if (!value.is_object()) return Fail(where + " must be an object");
    return Fields(value, where);
  }

  // Null means the member is absent, which is how callers tell an optional field from a required
  // one.
  const JsonValue* Find(const char* key) const { return object_->find(key); }
  Result<const JsonValue*> Require(const char* key) const {
    const JsonValue* value = Find(key);
    if (value == nullptr) return Fail(fmt::format("{} has no {}", where_, Quote(key)));
    return value;
  }
  Result<std::string> String(const char* key) const {
    auto value = Require(key);
    if (!value) return Fail(value.error());
    if (!(*value)->is_string()) return Fail(Wrong(key, "a string"));
    return std::string((*value)->text());
  }
  Result<int64_t> Integer(const char* key) const {
    auto value = Require(key);
    if (!value) return Fail(value.error());
    if (!(*value)->is_number_integer()) return Fail(Wrong(key, "an integer"));
    return (*value)->integer();
  }
  Result<bool> Bool(const char* key) const {
    auto value = Require(key);
    if (!value) return Fail(value.error());
    if (!(*value)->is_boolean()) return Fail(Wrong(key, "a boolean"));
    return (*value)->boolean();
  }
  Result<Fields> Object(const char* key) const {
    auto value = Require(key);
    if (!value) return Fail(value.error());
    // The path grows with each level: "roles" inside "root" gives "root.roles", and "timestamp"
    // inside that gives "root.roles.timestamp".
    return Of(**value, where_ + "." + key);
  }
  const std::string& where() const { return where_; }

 private:
  std::string Wrong(const char* key, const char* kind) const {
    return fmt::format("{}.{} must be {}", where_, key, kind);
  }

  const JsonValue* object_ = nullptr;
  std::string where_;
};

// Evaluates the expression once, then either returns its error from the enclosing function or
// lambda, or moves the value into `target`. The target is touched only on success, so with a
// target such as `keys[id]` a failed parse inserts nothing. The do/while makes it a single
// statement, usable in an unbraced `if`.
#define TRY_ASSIGN(target, expression)                \
  do {                                                \
    auto try_value_ = (expression);                   \
    if (!try_value_) return Fail(try_value_.error()); \
    target = std::move(*try_value_);                  \
  } while (false)

// With `unique`, a repeated string is an error: key ids are read that way, path patterns and hash
// prefixes are not. The list keeps the document's order.
Result<std::vector<std::string>> StringList(const JsonValue& value, const std::string& where,
                                            bool unique) {
  if (!value.is_array()) return Fail(where + " must be a list");
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const JsonValue* element : value.elements()) {
    if (!element->is_string()) return Fail(where + " must hold strings");
    std::string text(element->text());
    if (unique && !seen.insert(text).second) return Fail(where + " repeats " + Quote(text));
    out.push_back(std::move(text));
  }
  return out;
}

// An empty object is refused because it would leave nothing to compare data with. Algorithm names
// and digests are taken as text; their form is not examined here.
Result<std::map<std::string, std::string>> Hashes(const JsonValue& value,
                                                  const std::string& where) {
  if (!value.is_object() || value.size() == 0) {
    return Fail(where + " must be a non-empty object");
  }
  std::map<std::string, std::string> out;
  for (const auto& [name, digest] : value.members()) {
    if (!digest->is_string()) return Fail(where + "." + std::string(name) + " must be a string");
    out.emplace(name, digest->text());
  }
  return out;
}

// Key type and scheme are not compared with the supported ones, and a missing "public" leaves
// `public_value` empty. A document may therefore list a key that cannot be used here and still
// parse; such a key just verifies nothing.
Result<Key> ParseKey(const JsonValue& value, const std::string& where) {
  Fields fields;
  TRY_ASSIGN(fields, Fields::Of(value, where));
  Key key;
  TRY_ASSIGN(key.keytype, fields.String("keytype"));
  TRY_ASSIGN(key.scheme, fields.String("scheme"));
  Fields keyval;
  TRY_ASSIGN(keyval, fields.Object("keyval"));
  if (const JsonValue* public_value = keyval.Find("public"); public_value != nullptr) {
    if (!public_value->is_string()) return Fail(where + ".keyval.public must be a string");
    key.public_value = std::string(public_value->text());
  }
  return key;
}

Result<std::map<std::string, Key>> ParseKeys(const JsonValue& value, const std::string& where) {
  if (!value.is_object()) return Fail(where + " must be an object");
  std::map<std::string, Key> keys;
  for (const auto& [keyid, key] : value.members()) {
    std::string id(keyid);
    TRY_ASSIGN(keys[id], ParseKey(*key, where + "." + id));
  }
  return keys;
}

// Takes an opened object rather than a JSON value because a delegated role holds these two members
// beside others of its own.
Result<RoleKeys> ParseRoleKeys(const Fields& fields) {
  RoleKeys role;
  const JsonValue* keyids = nullptr;
  TRY_ASSIGN(keyids, fields.Require("keyids"));
  TRY_ASSIGN(role.keyids, StringList(*keyids, fields.where() + ".keyids", true));
  TRY_ASSIGN(role.threshold, fields.Integer("threshold"));
  // A threshold of 0 would be met by metadata that nobody signed.
  if (role.threshold < 1) return Fail(fields.where() + ".threshold must be at least 1");
  return role;
}

// Only the version is required. Since `Hashes` refuses an empty object, an empty `hashes` map in
// the record always means that the member was absent; the encoder relies on that when it leaves
// the member out.
Result<MetaFile> ParseMetaFile(const JsonValue& value, const std::string& where) {
  Fields fields;
  TRY_ASSIGN(fields, Fields::Of(value, where));
  MetaFile meta;
  TRY_ASSIGN(meta.version, fields.Integer("version"));
  if (meta.version < 1) return Fail(where + ".version must be at least 1");
  if (fields.Find("length") != nullptr) {
    TRY_ASSIGN(meta.length, fields.Integer("length"));
    if (*meta.length < 0) return Fail(where + ".length must not be negative");
  }
  if (const JsonValue* hashes = fields.Find("hashes"); hashes != nullptr) {
    TRY_ASSIGN(meta.hashes, Hashes(*hashes, where + ".hashes"));
  }
  return meta;
}

// Unlike a MetaFile, a target must state both its length and its hashes. PlausibleTargetEntry
// repeats these conditions, so a change to one must be made in both.
Result<TargetFile> ParseTargetFile(const std::string& path, const JsonValue& value,
                                   const std::string& where) {
  Fields fields;
  TRY_ASSIGN(fields, Fields::Of(value, where));
  TargetFile target;
  target.path = path;
  TRY_ASSIGN(target.length, fields.Integer("length"));
  if (target.length < 0) return Fail(where + ".length must not be negative");
  const JsonValue* hashes = nullptr;
  TRY_ASSIGN(hashes, fields.Require("hashes"));
  TRY_ASSIGN(target.hashes, Hashes(*hashes, where + ".hashes"));
  return target;
}

bool TopLevelRole(const std::string& name) {
  return name == kRoot || name == kTimestamp || name == kSnapshot || name == kTargets;
}

Result<Delegations> ParseDelegations(const JsonValue& value, const std::string& where) {
  Fields fields;
  TRY_ASSIGN(fields, Fields::Of(value, where));
  Delegations delegations;
  const JsonValue* keys = nullptr;
  TRY_ASSIGN(keys, fields.Require("keys"));
  TRY_ASSIGN(delegations.keys, ParseKeys(*keys, where + ".keys"));
  const JsonValue* roles = nullptr;
  TRY_ASSIGN(roles, fields.Require("roles"));
  if (!roles->is_array()) return Fail(where + ".roles must be a list");
  // Names seen so far, so that a name stands for one delegation only.
  std::set<std::string> names;
  for (const JsonValue* element : roles->elements()) {
    const JsonValue& entry = *element;
    Fields role_fields;
    TRY_ASSIGN(role_fields, Fields::Of(entry, where + ".roles[]"));
    DelegatedRole role;
    TRY_ASSIGN(role.name, role_fields.String("name"));
    // A delegated role named "root" or "snapshot", say, could be confused with the top-level role
    // of that name.
    if (role.name.empty() || TopLevelRole(role.name)) {
      return Fail("delegated role name " + Quote(role.name) + " is not allowed");
    }
    if (!names.insert(role.name).second) {
      return Fail("delegated role " + Quote(role.name) + " is listed twice");
    }
    // The same object again, now that its name is known: later errors say
    // "targets.delegations.roles.NAME.threshold" instead of the anonymous "roles[]".
    Fields named(entry, where + ".roles." + role.name);
    TRY_ASSIGN(role.keys, ParseRoleKeys(named));
    TRY_ASSIGN(role.terminating, named.Bool("terminating"));
    const JsonValue* paths = named.Find("paths");
    const JsonValue* prefixes = named.Find("path_hash_prefixes");
    // The two null tests are equal when both members are absent and when both are present, so this
    // one comparison refuses both cases.
    if ((paths == nullptr) == (prefixes == nullptr)) {
      return Fail("delegated role " + Quote(role.name) +
                  " must have exactly one of paths and path_hash_prefixes");
    }
    if (paths != nullptr) {
      TRY_ASSIGN(role.paths, StringList(*paths, named.where() + ".paths", false));
    } else {
      TRY_ASSIGN(role.path_hash_prefixes,
                 StringList(*prefixes, named.where() + ".path_hash_prefixes", false));
    }
    // The document's order is kept, since TUF gives earlier delegations priority over later ones.
    delegations.roles.push_back(std::move(role));
  }
  return delegations;
}

// What all roles share outside their signed fields. `signatures` maps a key id to decoded
// signature bytes, and `canonical_signed` is the text those signatures cover.
struct Envelope {
  std::shared_ptr<Document> document;
  std::map<std::string, std::vector<uint8_t>> signatures;
  std::string canonical_signed;
};

Result<Envelope> ParseEnvelope(std::string_view bytes, const char* type) {
  Envelope envelope;
  // The document receives its own copy of the bytes, so the caller's buffer may go away after
  // parsing.
  TRY_ASSIGN(envelope.document, Document::Parse(std::string(bytes)));
  const std::string where = std::string(type) + " metadata";
  Fields top;
  TRY_ASSIGN(top, Fields::Of(envelope.document->root(), where));
  const JsonValue* signatures = nullptr;
  TRY_ASSIGN(signatures, top.Require("signatures"));
  if (!signatures->is_array()) return Fail(where + ": signatures must be a list");
  for (const JsonValue* signature : signatures->elements()) {
    Fields fields;
    TRY_ASSIGN(fields, Fields::Of(*signature, where + " signature"));
    std::string keyid, sig;
    TRY_ASSIGN(keyid, fields.String("keyid"));
    TRY_ASSIGN(sig, fields.String("sig"));
    // A signature that is not hexadecimal simply never verifies.
    auto bytes_of_sig = HexDecode(sig).value_or(std::vector<uint8_t>{});
    // A second signature under one key id is an error even if it equals the first or is not
    // hexadecimal, so which one counts never depends on their order.
    if (!envelope.signatures.emplace(keyid, std::move(bytes_of_sig)).second) {
      return Fail(where + ": multiple signatures for keyid " + keyid);
    }
  }
  const JsonValue* signed_part = nullptr;
  TRY_ASSIGN(signed_part, top.Require("signed"));
  if (!signed_part->is_object()) return Fail(where + ": signed must be an object");
  TRY_ASSIGN(envelope.canonical_signed, CanonicalJson(*signed_part, bytes.size()));
  return envelope;
}

// Fills the fields every role has, in the order type, spec version, version, expiry; the first bad
// one decides the error. The expiry is only read, not compared with the present time.
Status ParseCommon(const Fields& fields, const char* type, Common& common) {
  TRY_ASSIGN(common.type, fields.String("_type"));
  // Keeps, for instance, snapshot metadata from being accepted as a timestamp, even when the same
  // key signs both roles.
  if (common.type != type) {
    return Fail(fmt::format("expected {} metadata, got {}", type, Quote(common.type)));
  }
  TRY_ASSIGN(common.spec_version, fields.String("spec_version"));
  std::vector<std::string> parts;
  size_t start = 0;
  // Splits at the dots. "1.0.31" gives "1" (start 0, dot 1), "0" (start 2, dot 3) and "31" (start
  // 4, no dot). In the last round the length wraps to a huge number and `substr` cuts it at the
  // end of the text. At least one part is pushed, so `parts[0]` below exists.
  for (;;) {
    size_t dot = common.spec_version.find('.', start);
    parts.push_back(common.spec_version.substr(start, dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  bool numeric = parts.size() == 2 || parts.size() == 3;
  for (const auto& part : parts) {
    numeric = numeric && !part.empty() && part.find_first_not_of("0123456789") == std::string::npos;
  }
  if (!numeric || parts[0] != "1") {
    return Fail("unsupported spec_version " + Quote(common.spec_version));
  }
  TRY_ASSIGN(common.version, fields.Integer("version"));
  if (common.version < 1) return Fail(std::string(type) + " version must be at least 1");
  std::string expires;
  TRY_ASSIGN(expires, fields.String("expires"));
  TRY_ASSIGN(common.expires, ParseExpires(expires));
  return {};
}

// The cheap check of one target entry; the caller rebuilds the entry for a precise error.
bool PlausibleTargetEntry(const JsonValue& value) {
  // Must accept nothing that ParseTargetFile refuses: Targets::Find parses an accepted entry
  // later, when it can no longer report an error and could only say that the target is not listed.
  if (!value.is_object()) return false;
  const JsonValue* length = value.find("length");
  const JsonValue* hashes = value.find("hashes");
  if (length == nullptr || !length->is_number_integer() || length->integer() < 0) return false;
  if (hashes == nullptr || !hashes->is_object() || hashes->size() == 0) return false;
  for (const auto& [name, digest] : hashes->members()) {
    if (!digest->is_string()) return false;
  }
  return true;
}

// The common path of all four parsers. `body` gets the signed object's fields and the record to
// fill, and runs only after the type, spec version, version and expiry have been accepted.
template <typename T, typename Body>
Result<Metadata<T>> Parse(std::string_view bytes, const char* type, Body body) {
  Envelope envelope;
  TRY_ASSIGN(envelope, ParseEnvelope(bytes, type));
  Metadata<T> metadata;
  // Only a targets record keeps the document alive. For the other roles it is released when this
  // function returns, so their bodies must copy what they need and store no pointer into it.
  if constexpr (std::is_same_v<T, Targets>) metadata.signed_.document = envelope.document;
  // Dereferenced without a test because ParseEnvelope has already required "signed" and found it
  // to be an object.
  const JsonValue& signed_part = *envelope.document->root().find("signed");
  Fields fields(signed_part, std::string(type));
  if (auto common = ParseCommon(fields, type, metadata.signed_); !common) {
    return Fail(common.error());
  }
  if (auto parsed = body(fields, metadata.signed_); !parsed) return Fail(parsed.error());
  metadata.signatures = std::move(envelope.signatures);
  metadata.canonical_signed = std::move(envelope.canonical_signed);
  return metadata;
}

}  // namespace

Result<std::time_t> ParseExpires(const std::string& text) {
  // Exactly YYYY-MM-DDTHH:MM:SSZ.
  static constexpr char kShape[] = "dddd-dd-ddTdd:dd:ddZ";
  // `sizeof` counts the terminating zero, so the required length is 20. A 'd' in the shape stands
  // for a digit; every other character must match itself.
  bool ok = text.size() == sizeof kShape - 1;
  for (size_t i = 0; ok && i < text.size(); ++i) {
    ok = kShape[i] == 'd' ? (text[i] >= '0' && text[i] <= '9') : text[i] == kShape[i];
  }
  if (!ok) return Fail("invalid expiry time " + Quote(text));
  // The shape check has left only digits at these positions, so `stoi` cannot throw.
  auto number = [&](size_t at, size_t length) { return std::stoi(text.substr(at, length)); };
  CivilTime t;
  t.year = number(0, 4);
  t.month = number(5, 2);
  t.day = number(8, 2);
  t.hour = number(11, 2);
  t.minute = number(14, 2);
  t.second = number(17, 2);
  // The fields cannot be negative, so only the day needs a lower bound. Month 0 and second 60 are
  // let through on purpose.
  if (t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 || t.minute > 59 || t.second > 60) {
    return Fail("invalid expiry time " + Quote(text));
  }
  // Counted on as timegm counts them, as they always have been: month 00 is the previous
  // year's December, days past the month's end and second 60 run into the next day or minute.
  if (t.month == 0) {
    // "2030-00-10T00:00:00Z" becomes year 2029, month 12, day 10.
    t.year -= 1;
    t.month = 12;
  }
  return static_cast<std::time_t>(UnixSeconds(t));
}

// Zero padding gives the fixed width that ParseExpires insists on. Only years 0 to 9999 read back,
// as a longer year breaks the shape.
std::string FormatExpires(std::time_t time) {
  CivilTime utc = CivilFromUnixSeconds(time);
  return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}Z", utc.year, utc.month, utc.day,
                     utc.hour, utc.minute, utc.second);
}

Result<Metadata<Root>> ParseRoot(std::string_view bytes) {
  return Parse<Root>(bytes, kRoot, [](const Fields& fields, Root& root) -> Status {
    // Optional: when absent, the record's default of false stands.
    if (fields.Find("consistent_snapshot") != nullptr) {
      TRY_ASSIGN(root.consistent_snapshot, fields.Bool("consistent_snapshot"));
    }
    const JsonValue* keys = nullptr;
    TRY_ASSIGN(keys, fields.Require("keys"));
    TRY_ASSIGN(root.keys, ParseKeys(*keys, "root.keys"));
    Fields roles;
    TRY_ASSIGN(roles, fields.Object("roles"));
    for (const char* name : {kRoot, kTimestamp, kSnapshot, kTargets}) {
      Fields role;
      TRY_ASSIGN(role, roles.Object(name));
      TRY_ASSIGN(root.roles[name], ParseRoleKeys(role));
    }
    const JsonValue* roles_json = nullptr;
    TRY_ASSIGN(roles_json, fields.Require("roles"));
    // All four names were found above, so a size of 4 leaves no room for any other role. The raw
    // value is fetched again because Fields does not expose a size.
    if (roles_json->size() != 4)
      return Fail("root.roles must name exactly the four top-level roles");
    return {};
  });
}

Result<Metadata<Timestamp>> ParseTimestamp(std::string_view bytes) {
  return Parse<Timestamp>(
      bytes, kTimestamp, [](const Fields& fields, Timestamp& timestamp) -> Status {
        Fields meta;
        TRY_ASSIGN(meta, fields.Object("meta"));
        const std::string name = release::MetadataName(kSnapshot);
        const JsonValue* snapshot = nullptr;
        // Only the snapshot's entry is read; other members of "meta" do not affect the record.
        TRY_ASSIGN(snapshot, meta.Require(name.c_str()));
        TRY_ASSIGN(timestamp.snapshot_meta, ParseMetaFile(*snapshot, "timestamp.meta." + name));
        return {};
      });
}

Result<Metadata<Snapshot>> ParseSnapshot(std::string_view bytes) {
  return Parse<Snapshot>(bytes, kSnapshot, [](const Fields& fields, Snapshot& snapshot) -> Status {
    const JsonValue* meta = nullptr;
    TRY_ASSIGN(meta, fields.Require("meta"));
    if (!meta->is_object()) return Fail("snapshot.meta must be an object");
    for (const auto& [name, value] : meta->members()) {
      std::string file(name);
      TRY_ASSIGN(snapshot.meta[file], ParseMetaFile(*value, "snapshot.meta." + file));
    }
    return {};
  });
}

Result<Metadata<Targets>> ParseTargets(std::string_view bytes) {
  return Parse<Targets>(bytes, kTargets, [](const Fields& fields, Targets& targets) -> Status {
    const JsonValue* list = nullptr;
    TRY_ASSIGN(list, fields.Require("targets"));
    if (!list->is_object()) return Fail("targets.targets must be an object");
    // Sized once up front, since a targets file can hold thousands of entries.
    targets.entries.reserve(list->size());
    for (const auto& [name, value] : list->members()) {
      if (!PlausibleTargetEntry(*value)) {
        std::string path(name);
        // The full parse runs again just to get its exact message. Should it succeed where the
        // quick check did not, the entry is still refused, with a general message.
        auto entry = ParseTargetFile(path, *value, "targets." + path);
        return Fail(entry ? Error("invalid target entry " + Quote(path)) : entry.error());
      }
      // Key and value both refer to the document's own storage, so they stay valid only while
      // `targets.document` is held.
      targets.entries.emplace(name, value);
    }
    if (const JsonValue* delegations = fields.Find("delegations"); delegations != nullptr) {
      TRY_ASSIGN(targets.delegations, ParseDelegations(*delegations, "targets.delegations"));
    }
    return {};
  });
}

// Builds a fresh record on each call. The result owns its strings and may outlive this object and
// its document.
std::optional<TargetFile> Targets::Find(const std::string& path) const {
  auto found = entries.find(path);
  if (found == entries.end()) return std::nullopt;
  // Checked when parsed, so this cannot fail.
  auto target = ParseTargetFile(path, *found->second, "targets." + path);
  if (!target) return std::nullopt;
  return std::move(*target);
}

// Builds a record for every entry, so its cost grows with the whole list; use Find for a single
// target. The map also puts the paths in sorted order, which `entries` does not.
std::map<std::string, TargetFile> Targets::Files() const {
  std::map<std::string, TargetFile> files;
  for (const auto& [path, unused] : entries) {
    std::string name(path);
    if (auto target = Find(name)) files.emplace(std::move(name), std::move(*target));
  }
  return files;
}

bool Targets::operator==(const Targets& other) const {
  // The cast selects Common's comparison; without it this operator would call itself. Files are
  // compared as built records because `entries` holds pointers, which differ between two documents
  // with equal content. They come last, being the costly part.
  return static_cast<const Common&>(*this) == other && delegations == other.delegations &&
         Files() == other.Files();
}

#undef TRY_ASSIGN

}  // namespace talmora::tuf
