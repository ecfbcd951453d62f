// The records of metadata.h written back as the JSON their parsers read: the publisher's side
// of the one model. Member order does not matter here: the signed part comes out canonical.
#include "base/json_writer.h"
#include "release/repository_layout.h"
#include "tuf/document.h"
#include "tuf/metadata.h"

namespace talmora::tuf {
namespace {

// Parses the text just written and serialises the tree with the same CanonicalJson that
// ParseEnvelope uses, so publisher and reader arrive at the same bytes. A parse failure is passed
// on to the caller of EncodeSigned.
Result<std::string> CanonicalText(const JsonWriter& writer) {
  auto document = Document::Parse(writer.text());
  if (!document) return Fail(document.error());
  return CanonicalJson((*document)->root());
}

// Opens the signed object with the fields every role has.
void BeginSigned(JsonWriter& out, const char* type, const Common& common) {
  // The object stays open: each EncodeSigned adds its own members and closes it with its last
  // EndObject. `type` comes from that caller, not from `common.type`.
  out.BeginObject().Key("_type").String(type);
  out.Key("expires").String(FormatExpires(common.expires));
  out.Key("spec_version").String(common.spec_version).Key("version").Int(common.version);
}

void WriteHashes(JsonWriter& out, const std::map<std::string, std::string>& hashes) {
  out.Key("hashes").BeginObject();
  for (const auto& [algorithm, digest] : hashes) out.Key(algorithm).String(digest);
  out.EndObject();
}

void WriteMetaFile(JsonWriter& out, const MetaFile& meta) {
  out.BeginObject();
  // Left out when empty, because the parser accepts an absent "hashes" but not an empty object.
  if (!meta.hashes.empty()) WriteHashes(out, meta.hashes);
  if (meta.length) out.Key("length").Int(*meta.length);
  out.Key("version").Int(meta.version).EndObject();
}

void WriteTargetFile(JsonWriter& out, const TargetFile& target) {
  out.BeginObject();
  // Written unconditionally, as the parser requires it of a target; the map must therefore hold at
  // least one hash.
  WriteHashes(out, target.hashes);
  out.Key("length").Int(target.length).EndObject();
}

void WriteKeys(JsonWriter& out, const std::map<std::string, Key>& keys) {
  out.BeginObject();
  for (const auto& [keyid, key] : keys) {
    out.Key(keyid).BeginObject().Key("keytype").String(key.keytype).Key("keyval").BeginObject();
    // ParseKey turns an absent "public" into an empty string, so leaving it out reads back as an
    // equal key.
    if (!key.public_value.empty()) out.Key("public").String(key.public_value);
    out.EndObject().Key("scheme").String(key.scheme).EndObject();
  }
  out.EndObject();
}

void WriteStrings(JsonWriter& out, const char* key, const std::vector<std::string>& values) {
  out.Key(key).BeginArray();
  for (const auto& value : values) out.String(value);
  out.EndArray();
}

// The members of a role's keys, inside an object already open.
void WriteRoleKeys(JsonWriter& out, const RoleKeys& role) {
  WriteStrings(out, "keyids", role.keyids);
  out.Key("threshold").Int(role.threshold);
}

// A delegated role must have exactly one of its two optional lists set, or the parser refuses the
// result. A list that is set but empty is still written, as [], so it stays distinct from an
// absent one.
void WriteDelegations(JsonWriter& out, const Delegations& delegations) {
  out.BeginObject().Key("keys");
  WriteKeys(out, delegations.keys);
  out.Key("roles").BeginArray();
  for (const DelegatedRole& role : delegations.roles) {
    out.BeginObject().Key("name").String(role.name);
    WriteRoleKeys(out, role.keys);
    out.Key("terminating").Bool(role.terminating);
    if (role.paths) WriteStrings(out, "paths", *role.paths);
    if (role.path_hash_prefixes) WriteStrings(out, "path_hash_prefixes", *role.path_hash_prefixes);
    out.EndObject();
  }
  out.EndArray().EndObject();
}

}  // namespace

Result<std::string> EncodeSigned(const Root& root) {
  JsonWriter out;
  BeginSigned(out, kRoot, root);
  // Ends on a key whose value WriteKeys supplies next; nothing may be written between the two.
  out.Key("consistent_snapshot").Bool(root.consistent_snapshot).Key("keys");
  WriteKeys(out, root.keys);
  out.Key("roles").BeginObject();
  // Writes whatever roles the map holds. ParseRoot accepts the result only if they are exactly the
  // four top-level ones.
  for (const auto& [name, role] : root.roles) {
    out.Key(name).BeginObject();
    WriteRoleKeys(out, role);
    out.EndObject();
  }
  // The first call closes "roles", the second the signed object that BeginSigned opened.
  out.EndObject().EndObject();
  return CanonicalText(out);
}

Result<std::string> EncodeSigned(const Timestamp& timestamp) {
  JsonWriter out;
  BeginSigned(out, kTimestamp, timestamp);
  // The member name comes from the same function ParseTimestamp looks it up with, so the two
  // cannot drift apart.
  out.Key("meta").BeginObject().Key(release::MetadataName(kSnapshot));
  WriteMetaFile(out, timestamp.snapshot_meta);
  out.EndObject().EndObject();
  return CanonicalText(out);
}

Result<std::string> EncodeSigned(const Snapshot& snapshot) {
  JsonWriter out;
  BeginSigned(out, kSnapshot, snapshot);
  out.Key("meta").BeginObject();
  for (const auto& [name, meta] : snapshot.meta) {
    out.Key(name);
    WriteMetaFile(out, meta);
  }
  out.EndObject().EndObject();
  return CanonicalText(out);
}

Result<std::string> EncodeSigned(const Targets& targets) {
  JsonWriter out;
  BeginSigned(out, kTargets, targets);
  out.Key("targets").BeginObject();
  // Goes through Files() because a targets record holds only pointers to its entries; this serves
  // parsed records and those of MakeTargets alike.
  for (const auto& [path, target] : targets.Files()) {
    out.Key(path);
    WriteTargetFile(out, target);
  }
  out.EndObject();
  if (targets.delegations) {
    out.Key("delegations");
    WriteDelegations(out, *targets.delegations);
  }
  out.EndObject();
  return CanonicalText(out);
}

// Writes the files as JSON, parses that text and points the entries into the resulting document.
// Here the document's root is the path-to-entry object itself, whereas for a parsed record it is
// the whole metadata file.
Result<Targets> MakeTargets(const Common& common, const std::vector<TargetFile>& files,
                            std::optional<Delegations> delegations) {
  // The entries live in a document, as those of a parsed record do.
  JsonWriter out;
  out.BeginObject();
  for (const TargetFile& file : files) {
    out.Key(file.path);
    WriteTargetFile(out, file);
  }
  out.EndObject();
  auto document = Document::Parse(out.Take());
  if (!document) return Fail(document.error());
  Targets targets;
  static_cast<Common&>(targets) = common;
  // Must come before the loop, which reads the document through `targets`.
  targets.document = std::move(*document);
  for (const auto& [path, entry] : targets.document->root().members()) {
    targets.entries.emplace(path, entry);
  }
  targets.delegations = std::move(delegations);
  return targets;
}

// Splices the signed part in as text instead of encoding it again, so the bytes that were signed
// are the ones written.
std::string EncodeMetadata(std::string_view canonical_signed,
                           const std::vector<Signature>& signatures) {
  std::string text = R"({"signatures":[)";
  for (size_t i = 0; i < signatures.size(); ++i) {
    text += i == 0 ? R"({"keyid":)" : R"(,{"keyid":)";
    AppendJsonString(text, signatures[i].keyid);
    text += R"(,"sig":)";
    AppendJsonString(text, signatures[i].sig);
    text += "}";
  }
  text += R"(],"signed":)";
  // Canonical JSON keeps control characters inside strings as they are (the line breaks of a
  // PEM key), which a JSON file must not: escaped, they read back to the same canonical bytes.
  // Outside strings the canonical form has none.
  for (const char c : canonical_signed) {
    if (static_cast<unsigned char>(c) < 0x20) {
      static constexpr char kHex[] = "0123456789abcdef";
      text += "\\u00";
      text += kHex[(c >> 4) & 0xf];
      text += kHex[c & 0xf];
    } else {
      text += c;
    }
  }
  text += "}";
  return text;
}

}  // namespace talmora::tuf
