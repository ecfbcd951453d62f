/*
 * Keeps a release directory whose metadata is signed JSON, with one key for each of four roles.
 * Init makes the keys, signs the root that names them and publishes a first set of metadata; Open
 * instead loads three keys, the version counters and the target list from disk. AddTarget then
 * copies files in and records them in memory, and nothing lists them until Publish is called with
 * targets_changed set. Publish goes from targets to snapshot to timestamp, each naming the version
 * of the one before, and WriteMetadata signs and stores every document.
 */
#include "repository.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "base/json_writer.h"
#include "base/path.h"
#include "base/sha256.h"
#include "platform/atomic_write.h"
#include "platform/files.h"
#include "platform/staged_file.h"
#include "release/safe_path.h"
#include "tuf/document.h"

namespace talmora::publish {
namespace {

// These names serve as role names in the root and as key file names, such as keys/root.pem.
const char* const kRoles[] = {"root", "snapshot", "targets", "timestamp"};
// Lifetimes of the two long-lived roles; snapshot and timestamp take theirs from the caller of
// Publish.
constexpr int kRootDays = 365;
constexpr int kTargetsDays = 90;

// Gives the moment `days` from now in UTC, which is what the literal Z claims; 7 days adds 604800
// seconds.
std::string Expires(int days) {
  std::time_t when = std::time(nullptr) + static_cast<std::time_t>(days) * 86400;
  std::tm utc{};
  gmtime_r(&when, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// The parsed "signed" part of a metadata file we wrote.
Result<std::unique_ptr<tuf::Document>> ReadSigned(const std::string& path) {
  auto text = platform::ReadFile(path);
  if (!text) return Fail(text.error());
  auto document = tuf::Document::Parse(std::move(*text));
  if (!document) return Fail(document.error());
  // Callers dereference find("signed") without a test of their own, relying on this check.
  if ((*document)->root().find("signed") == nullptr) return Fail(path + " has no signed part");
  return document;
}

// Reads only the version number, so that Open can continue a counter. A version that is absent or
// not an integer is an error, since counting on from a guess could repeat a number already
// published.
Result<int64_t> SignedVersion(const std::string& path) {
  auto document = ReadSigned(path);
  if (!document) return Fail(document.error());
  const auto* version = (*document)->root().find("signed")->find("version");
  if (version == nullptr || !version->is_number_integer()) return Fail(path + " has no version");
  return version->integer();
}

// Copies `from` to `to` through a staged file, giving the length and SHA-256 of what was copied.
Result<TargetEntry> CopyFile(const std::string& from, const std::string& to) {
  auto in = platform::OpenFile(from, O_RDONLY);
  if (!in) return Fail(in.error());
  auto staged = platform::StagedFile::Create(path::Dir(to), 0644);
  if (!staged) return Fail(staged.error());
  Sha256 hash;
  TargetEntry copied;
  auto read = platform::ReadChunks(in->get(), from, [&](std::string_view chunk) -> Status {
    // Hashing the same chunk that is written makes the digest and length describe the copy itself,
    // even if the source changes during the read.
    hash.Update(chunk);
    copied.length += static_cast<int64_t>(chunk.size());
    return staged->Write(chunk);
  });
  // A failed read or write returns before Commit, so a partial copy is not committed to `to`.
  if (!read) return Fail(read.error());
  if (auto committed = staged->Commit(to); !committed) return Fail(committed.error());
  copied.sha256 = hash.FinishHex();
  return copied;
}

}  // namespace

Result<std::string> Repository::Init(const std::string& dir) {
  // A second Init would make fresh keys and start again at root version 1, so a directory that has
  // its first root is refused before anything is written.
  if (std::string probe = path::Join(dir, "metadata/1.root.json");
      platform::ReadFile(probe)) {
    return Fail("a repository already exists in " + dir);
  }
  for (const char* sub : {"keys", "metadata", "targets"}) {
    if (auto made = platform::MakeDirs(path::Join(dir, sub), 0700); !made) return Fail(made.error());
  }
  Repository repo(dir);
  for (const char* role : kRoles) {
    auto key = Signer::Generate();
    if (!key) return Fail(key.error());
    if (auto saved = key->Save(path::Join(dir, std::string("keys/") + role + ".pem")); !saved) {
      return Fail(saved.error());
    }
    // The keys stay in memory because the root below lists them and WriteMetadata signs with them.
    repo.keys_.emplace(role, std::move(*key));
  }
  JsonWriter root;
  root.BeginObject().Key("_type").String("root").Key("consistent_snapshot").Bool(true);
  root.Key("expires").String(Expires(kRootDays)).Key("keys").BeginObject();
  // Each public key is filed under its key id, and the roles further down refer to those ids. Both
  // loops walk the same map, so no role can name a key that is not listed.
  for (const auto& [role, key] : repo.keys_) {
    root.Key(key.keyid()).BeginObject().Key("keytype").String("ed25519").Key("keyval");
    root.BeginObject().Key("public").String(key.public_hex()).EndObject();
    root.Key("scheme").String("ed25519").EndObject();
  }
  root.EndObject().Key("roles").BeginObject();
  for (const auto& [role, key] : repo.keys_) {
    root.Key(role).BeginObject().Key("keyids").BeginArray().String(key.keyid()).EndArray();
    // One signature is enough for a role, matching the single signature WriteMetadata puts in a
    // document.
    root.Key("threshold").Int(1).EndObject();
  }
  root.EndObject().Key("spec_version").String("1.0.31").Key("version").Int(1).EndObject();
  // The version passed here names the file, so it must equal the one inside the document: 1 gives
  // 1.root.json, the path returned at the end.
  if (auto written = repo.WriteMetadata("root", root.text(), 1, true); !written) {
    return Fail(written.error());
  }
  // Writes the other three documents with no targets yet; Open needs all of them to succeed.
  if (auto published = repo.Publish(true, 7); !published) return Fail(published.error());
  return path::Join(dir, "metadata/1.root.json");
}

// Loads everything but the root key, so it works with keys/root.pem absent. A repository opened
// this way can publish, but signing a root with it fails for want of the key.
Result<Repository> Repository::Open(const std::string& dir) {
  Repository repo(dir);
  for (const char* role : {"snapshot", "targets", "timestamp"}) {
    auto key = Signer::Load(path::Join(dir, std::string("keys/") + role + ".pem"));
    if (!key) return Fail(key.error());
    repo.keys_.emplace(role, std::move(*key));
  }
  auto targets = ReadSigned(path::Join(dir, "metadata/targets.json"));
  if (!targets) return Fail(Wrap("not a repository: ", targets.error()));
  const tuf::JsonValue& signed_targets = *(*targets)->root().find("signed");
  if (const auto* version = signed_targets.find("version")) repo.targets_version_ = version->integer();
  // Publish writes the whole list afresh from targets_, so an entry lost here would vanish from
  // the next release. For that reason an entry without a length or sha256 fails the call rather
  // than being skipped.
  if (const auto* list = signed_targets.find("targets")) {
    for (const auto& [name, entry] : list->members()) {
      const auto* length = entry->find("length");
      const auto* hashes = entry->find("hashes");
      const auto* sha256 = hashes != nullptr ? hashes->find("sha256") : nullptr;
      if (length == nullptr || sha256 == nullptr) return Fail("unreadable target entry");
      repo.targets_[std::string(name)] = {length->integer(), std::string(sha256->text())};
    }
  }
  // Counters carry on from disk because clients refuse metadata older than what they have seen: a
  // snapshot at 4 is followed by 5.
  auto snapshot = SignedVersion(path::Join(dir, "metadata/snapshot.json"));
  if (!snapshot) return Fail(snapshot.error());
  repo.snapshot_version_ = *snapshot;
  auto timestamp = SignedVersion(path::Join(dir, "metadata/timestamp.json"));
  if (!timestamp) return Fail(timestamp.error());
  repo.timestamp_version_ = *timestamp;
  return repo;
}

// Stores the file under its digest: a/b.zip lands in targets/a/ as the sha256, a dot and b.zip.
// Adding a name again points its entry at the new content, while a stored file with a different
// digest stays. The name is checked first because it becomes part of a path.
Status Repository::AddTarget(const std::string& name, const std::string& file) {
  if (!release::SafePath(name)) return Fail("unsafe target name " + name);
  const std::string directory = path::Join(path::Join(dir_, "targets"), path::Dir(name));
  if (auto made = platform::MakeDirs(directory, 0755); !made) return made;
  const std::string base = path::Base(name);
  // Copied first under a temporary name, then named after its own digest.
  const std::string staging = path::Join(directory, ".incoming-" + base);
  auto copied = CopyFile(file, staging);
  if (!copied) return Fail(copied.error());
  if (auto placed = platform::Replace(staging, path::Join(directory, copied->sha256 + "." + base));
      !placed) {
    return placed;
  }
  // Recorded only once the file is in place, so a failed copy leaves the previous entry standing.
  targets_[name] = *copied;
  return {};
}

Status Repository::WriteMetadata(const std::string& role, const std::string& signed_text,
                                 int64_t version, bool versioned_name) {
  auto document = tuf::Document::Parse(signed_text);
  if (!document) return Fail(document.error());
  // The signature covers the canonical form, and those same bytes are embedded below, so the text
  // signed and the text stored cannot differ.
  auto canonical = tuf::CanonicalJson((*document)->root());
  if (!canonical) return Fail(canonical.error());
  auto key = keys_.find(role);
  if (key == keys_.end()) return Fail("missing signing key for " + role);
  auto signature = key->second.SignHex(*canonical);
  if (!signature) return Fail(signature.error());
  const std::string text = R"({"signatures":[{"keyid":")" + key->second.keyid() + R"(","sig":")" +
                           *signature + R"("}],"signed":)" + *canonical + "}";
  const std::string metadata = path::Join(dir_, "metadata");
  // The numbered copy, such as 5.snapshot.json, is written before the plain name that Open reads,
  // so the plain name does not move to a version whose numbered copy failed to be written.
  if (versioned_name) {
    if (auto written = platform::AtomicWrite(
            path::Join(metadata, std::to_string(version) + "." + role + ".json"), text, 0644);
        !written) {
      return written;
    }
  }
  return platform::AtomicWrite(path::Join(metadata, role + ".json"), text, 0644);
}

// With targets_changed false, the targets document keeps its version and expiry, and only snapshot
// and timestamp are renewed. The timestamp goes last: an error earlier on returns with the old
// timestamp still in place, pointing at the old numbered snapshot.
Status Repository::Publish(bool targets_changed, int expires_days) {
  if (targets_changed) {
    ++targets_version_;
    JsonWriter targets;
    targets.BeginObject().Key("_type").String("targets").Key("expires").String(Expires(kTargetsDays));
    targets.Key("spec_version").String("1.0.31").Key("targets").BeginObject();
    for (const auto& [name, entry] : targets_) {
      targets.Key(name).BeginObject().Key("hashes").BeginObject().Key("sha256").String(entry.sha256);
      targets.EndObject().Key("length").Int(entry.length).EndObject();
    }
    targets.EndObject().Key("version").Int(targets_version_).EndObject();
    if (auto written = WriteMetadata("targets", targets.text(), targets_version_, true); !written) {
      return written;
    }
  }
  ++snapshot_version_;
  JsonWriter snapshot;
  snapshot.BeginObject().Key("_type").String("snapshot").Key("expires").String(Expires(expires_days));
  snapshot.Key("meta").BeginObject().Key("targets.json").BeginObject().Key("version");
  snapshot.Int(targets_version_).EndObject().EndObject();
  snapshot.Key("spec_version").String("1.0.31").Key("version").Int(snapshot_version_).EndObject();
  if (auto written = WriteMetadata("snapshot", snapshot.text(), snapshot_version_, true); !written) {
    return written;
  }
  // Read back from disk because the timestamp must carry the hash and length of the complete file,
  // signatures included, and snapshot.text() holds only the signed part.
  auto snapshot_bytes = platform::ReadFile(
      path::Join(dir_, "metadata/" + std::to_string(snapshot_version_) + ".snapshot.json"));
  if (!snapshot_bytes) return Fail(snapshot_bytes.error());
  ++timestamp_version_;
  JsonWriter timestamp;
  timestamp.BeginObject().Key("_type").String("timestamp").Key("expires").String(Expires(expires_days));
  timestamp.Key("meta").BeginObject().Key("snapshot.json").BeginObject();
  timestamp.Key("hashes").BeginObject().Key("sha256").String(Sha256Hex(*snapshot_bytes)).EndObject();
  timestamp.Key("length").Int(static_cast<int64_t>(snapshot_bytes->size()));
  timestamp.Key("version").Int(snapshot_version_).EndObject().EndObject();
  timestamp.Key("spec_version").String("1.0.31").Key("version").Int(timestamp_version_).EndObject();
  // Stored under its plain name alone, since clients fetch the timestamp first and cannot know its
  // version beforehand.
  return WriteMetadata("timestamp", timestamp.text(), timestamp_version_, false);
}

}  // namespace talmora::publish
