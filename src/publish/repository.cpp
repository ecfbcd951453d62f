#include "publish/repository.h"

#include <fcntl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "base/json_writer.h"
#include "base/path.h"
#include "base/sha256.h"
#include "platform/atomic_write.h"
#include "platform/files.h"
#include "platform/staged_file.h"
#include "release/repository_layout.h"
#include "release/safe_path.h"
#include "tuf/document.h"

namespace talmora::publish {
namespace {

const char* const kRoles[] = {kRoot, kSnapshot, kTargets, kTimestamp};

// The path of the metadata file `name` in the repository `dir`.
std::string MetadataPath(const std::string& dir, const std::string& name) {
  return path::Join(path::Join(dir, release::kMetadataFolder), name);
}
constexpr int kRootDays = 365;
constexpr int kTargetsDays = 90;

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
  if ((*document)->root().find("signed") == nullptr) return Fail(path + " has no signed part");
  return document;
}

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
    hash.Update(chunk);
    copied.length += static_cast<int64_t>(chunk.size());
    return staged->Write(chunk);
  });
  if (!read) return Fail(read.error());
  if (auto committed = staged->Commit(to); !committed) return Fail(committed.error());
  copied.sha256 = hash.FinishHex();
  return copied;
}

}  // namespace

Result<std::string> DefaultKeyDir(const std::string& dir) {
  auto absolute = platform::AbsolutePath(dir);
  if (!absolute) return Fail(absolute.error());
  if (*absolute == "/") return Fail("no default key directory for /; name one with --keys");
  return *absolute + ".keys";
}

Status CheckNoKeysInside(const std::string& dir) {
  const std::string inside = path::Join(dir, "keys");
  if (platform::Exists(inside)) {
    auto default_dir = DefaultKeyDir(dir);
    return Fail("signing keys inside the published repository: " + inside +
                "; move them out with: mv " + inside + " " +
                (default_dir ? *default_dir : std::string("KEYDIR")));
  }
  return {};
}

Status CheckKeysOutside(const std::string& dir, const std::string& key_dir) {
  if (auto clean = CheckNoKeysInside(dir); !clean) return clean;
  auto repository = platform::AbsolutePath(dir);
  if (!repository) return Fail(repository.error());
  auto keys = platform::AbsolutePath(key_dir);
  if (!keys) return Fail(keys.error());
  if (*keys == *repository || keys->starts_with(*repository + "/")) {
    return Fail("the key directory " + key_dir + " must not be inside the published repository " +
                dir);
  }
  return {};
}

std::string Repository::KeyPath(const std::string& role) const {
  return path::Join(key_dir_, role + ".pem");
}

Status Repository::LoadKey(const std::string& role) {
  auto key = Signer::Load(KeyPath(role));
  if (!key) return Fail(key.error());
  keys_.insert_or_assign(role, std::move(*key));
  return {};
}

std::string Repository::RootSigned(int64_t version) const {
  JsonWriter root;
  root.BeginObject().Key("_type").String("root").Key("consistent_snapshot").Bool(true);
  root.Key("expires").String(Expires(kRootDays)).Key("keys").BeginObject();
  std::map<std::string, const Signer*> by_id;  // one entry per key, in key id order
  for (const auto& [role, key] : keys_) by_id[key.keyid()] = &key;
  for (const auto& [keyid, key] : by_id) {
    root.Key(keyid).BeginObject().Key("keytype").String("ed25519").Key("keyval");
    root.BeginObject().Key("public").String(key->public_hex()).EndObject();
    root.Key("scheme").String("ed25519").EndObject();
  }
  root.EndObject().Key("roles").BeginObject();
  for (const auto& [role, key] : keys_) {
    root.Key(role).BeginObject().Key("keyids").BeginArray().String(key.keyid()).EndArray();
    root.Key("threshold").Int(1).EndObject();
  }
  root.EndObject().Key("spec_version").String("1.0.31").Key("version").Int(version).EndObject();
  return root.text();
}

Result<std::string> Repository::Init(const std::string& dir, const std::string& key_dir) {
  const std::string first_root = MetadataPath(dir, release::VersionedMetadataName(1, kRoot));
  if (platform::ReadFile(first_root)) {
    return Fail("a repository already exists in " + dir);
  }
  if (auto outside = CheckKeysOutside(dir, key_dir); !outside) return Fail(outside.error());
  for (const char* role : kRoles) {
    if (std::string key = path::Join(key_dir, std::string(role) + ".pem");
        platform::ReadFile(key)) {
      return Fail("a signing key already exists: " + key);
    }
  }
  for (std::string_view sub : {release::kMetadataFolder, release::kTargetsFolder}) {
    if (auto made = platform::MakeDirs(path::Join(dir, sub), 0700); !made)
      return Fail(made.error());
  }
  if (auto made = platform::MakeDirs(key_dir, 0700); !made) return Fail(made.error());
  Repository repo(dir, key_dir);
  for (const char* role : kRoles) {
    auto key = Signer::Generate();
    if (!key) return Fail(key.error());
    if (auto saved = key->Save(repo.KeyPath(role)); !saved) return Fail(saved.error());
    repo.keys_.emplace(role, std::move(*key));
  }
  if (auto written =
          repo.WriteMetadata(kRoot, repo.RootSigned(1), 1, true, {&repo.keys_.at(kRoot)});
      !written) {
    return Fail(written.error());
  }
  if (auto published = repo.Publish(true, 7); !published) return Fail(published.error());
  return first_root;
}

Result<Repository> Repository::Open(const std::string& dir, const std::string& key_dir,
                                    const std::vector<std::string>& roles) {
  if (auto outside = CheckKeysOutside(dir, key_dir); !outside) return Fail(outside.error());
  Repository repo(dir, key_dir);
  for (const std::string& role : roles) {
    if (auto loaded = repo.LoadKey(role); !loaded) return Fail(loaded.error());
  }
  auto targets = ReadSigned(MetadataPath(dir, release::MetadataName(kTargets)));
  if (!targets) return Fail(Wrap("not a repository: ", targets.error()));
  const tuf::JsonValue& signed_targets = *(*targets)->root().find("signed");
  if (const auto* version = signed_targets.find("version"))
    repo.targets_version_ = version->integer();
  if (const auto* list = signed_targets.find("targets")) {
    for (const auto& [name, entry] : list->members()) {
      const auto* length = entry->find("length");
      const auto* hashes = entry->find("hashes");
      const auto* sha256 = hashes != nullptr ? hashes->find("sha256") : nullptr;
      if (length == nullptr || sha256 == nullptr) return Fail("unreadable target entry");
      repo.targets_[std::string(name)] = {length->integer(), std::string(sha256->text())};
    }
  }
  auto snapshot = SignedVersion(MetadataPath(dir, release::MetadataName(kSnapshot)));
  if (!snapshot) return Fail(snapshot.error());
  repo.snapshot_version_ = *snapshot;
  auto timestamp = SignedVersion(MetadataPath(dir, release::MetadataName(kTimestamp)));
  if (!timestamp) return Fail(timestamp.error());
  repo.timestamp_version_ = *timestamp;
  return repo;
}

Status Repository::AddTarget(const std::string& name, const std::string& file) {
  if (!release::SafePath(name)) return Fail("unsafe target name " + name);
  const std::string directory =
      path::Join(path::Join(dir_, release::kTargetsFolder), path::Dir(name));
  if (auto made = platform::MakeDirs(directory, 0755); !made) return made;
  const std::string base = path::Base(name);
  // Copied first under a temporary name, then named after its own digest.
  const std::string staging = path::Join(directory, ".incoming-" + base);
  auto copied = CopyFile(file, staging);
  if (!copied) return Fail(copied.error());
  const std::string placed_name = path::Join(path::Join(dir_, release::kTargetsFolder),
                                             release::HashPrefixedPath(name, copied->sha256));
  if (auto placed = platform::Replace(staging, placed_name); !placed) return placed;
  targets_[name] = *copied;
  return {};
}

Status Repository::WriteMetadata(const std::string& role, const std::string& signed_text,
                                 int64_t version, bool versioned_name,
                                 const std::vector<const Signer*>& signers) {
  auto document = tuf::Document::Parse(signed_text);
  if (!document) return Fail(document.error());
  auto canonical = tuf::CanonicalJson((*document)->root());
  if (!canonical) return Fail(canonical.error());
  std::string signatures;
  for (const Signer* signer : signers) {
    auto signature = signer->SignHex(*canonical);
    if (!signature) return Fail(signature.error());
    if (!signatures.empty()) signatures += ",";
    signatures += R"({"keyid":")" + signer->keyid() + R"(","sig":")" + *signature + R"("})";
  }
  const std::string text = R"({"signatures":[)" + signatures + R"(],"signed":)" + *canonical + "}";
  if (versioned_name) {
    if (auto written = platform::AtomicWrite(
            MetadataPath(dir_, release::VersionedMetadataName(version, role)), text, 0644);
        !written) {
      return written;
    }
  }
  return platform::AtomicWrite(MetadataPath(dir_, release::MetadataName(role)), text, 0644);
}

Status Repository::Publish(bool targets_changed, int expires_days) {
  for (const char* role : {kTargets, kSnapshot, kTimestamp}) {
    if ((role != kTargets || targets_changed) && !keys_.contains(role)) {
      return Fail(std::string("missing signing key for ") + role);
    }
  }
  if (targets_changed) {
    ++targets_version_;
    JsonWriter targets;
    targets.BeginObject().Key("_type").String("targets").Key("expires").String(
        Expires(kTargetsDays));
    targets.Key("spec_version").String("1.0.31").Key("targets").BeginObject();
    for (const auto& [name, entry] : targets_) {
      targets.Key(name).BeginObject().Key("hashes").BeginObject().Key("sha256").String(
          entry.sha256);
      targets.EndObject().Key("length").Int(entry.length).EndObject();
    }
    targets.EndObject().Key("version").Int(targets_version_).EndObject();
    if (auto written =
            WriteMetadata(kTargets, targets.text(), targets_version_, true, {&keys_.at(kTargets)});
        !written) {
      return written;
    }
  }
  ++snapshot_version_;
  JsonWriter snapshot;
  snapshot.BeginObject()
      .Key("_type")
      .String("snapshot")
      .Key("expires")
      .String(Expires(expires_days));
  snapshot.Key("meta").BeginObject().Key("targets.json").BeginObject().Key("version");
  snapshot.Int(targets_version_).EndObject().EndObject();
  snapshot.Key("spec_version").String("1.0.31").Key("version").Int(snapshot_version_).EndObject();
  if (auto written = WriteMetadata(kSnapshot, snapshot.text(), snapshot_version_, true,
                                   {&keys_.at(kSnapshot)});
      !written) {
    return written;
  }
  auto snapshot_bytes = platform::ReadFile(
      MetadataPath(dir_, release::VersionedMetadataName(snapshot_version_, kSnapshot)));
  if (!snapshot_bytes) return Fail(snapshot_bytes.error());
  ++timestamp_version_;
  JsonWriter timestamp;
  timestamp.BeginObject()
      .Key("_type")
      .String("timestamp")
      .Key("expires")
      .String(Expires(expires_days));
  timestamp.Key("meta").BeginObject().Key("snapshot.json").BeginObject();
  timestamp.Key("hashes")
      .BeginObject()
      .Key("sha256")
      .String(Sha256Hex(*snapshot_bytes))
      .EndObject();
  timestamp.Key("length").Int(static_cast<int64_t>(snapshot_bytes->size()));
  timestamp.Key("version").Int(snapshot_version_).EndObject().EndObject();
  timestamp.Key("spec_version").String("1.0.31").Key("version").Int(timestamp_version_).EndObject();
  return WriteMetadata(kTimestamp, timestamp.text(), timestamp_version_, false,
                       {&keys_.at(kTimestamp)});
}

}  // namespace talmora::publish

namespace talmora::publish {

Status Repository::Rotate(const std::vector<std::string>& roles) {
  // Everything that can be missing is checked before anything is written.
  for (const char* role : {kRoot, kTargets, kSnapshot, kTimestamp}) {
    const bool rotated = std::find(roles.begin(), roles.end(), role) != roles.end();
    if ((role == std::string(kRoot) || !rotated) && !keys_.contains(role)) {
      return Fail(std::string("missing signing key for ") + role);
    }
  }
  auto current = SignedVersion(MetadataPath(dir_, release::MetadataName(kRoot)));
  if (!current) return Fail(current.error());
  const Signer old_root = keys_.at(kRoot);

  // The new keys are made durable under temporary names before any metadata names them: a
  // root that lists keys the publisher no longer has would lock the publisher out for good.
  std::map<std::string, std::string> incoming;  // role -> temporary key file
  struct Discard {
    std::map<std::string, std::string>* files;
    ~Discard() {
      for (const auto& [role, file] : *files) (void)platform::RemoveFile(file);
    }
  } discard{&incoming};
  for (const std::string& role : roles) {
    auto key = Signer::Generate();
    if (!key) return Fail(key.error());
    const std::string file = path::Join(key_dir_, ".new-" + role + ".pem");
    if (auto saved = key->Save(file); !saved) return Fail(saved.error());
    incoming[role] = file;
    keys_.insert_or_assign(role, std::move(*key));
  }
  // From here on the new keys may be named by metadata: whatever fails, they stay.
  const std::map<std::string, std::string> new_keys = std::move(incoming);
  incoming.clear();
  auto unfinished = [this](const Error& error) {
    return Fail(
        Wrap("rotation unfinished, the new keys are in " + key_dir_ + "/.new-*.pem: ", error));
  };
  std::vector<const Signer*> root_signers{&old_root};
  if (keys_.at(kRoot).keyid() != old_root.keyid()) root_signers.push_back(&keys_.at(kRoot));
  if (auto written =
          WriteMetadata(kRoot, RootSigned(*current + 1), *current + 1, true, root_signers);
      !written) {
    return unfinished(written.error());
  }
  if (auto published = Publish(true, 7); !published) return unfinished(published.error());

  const std::string retired = path::Join(key_dir_, "retired");
  if (auto made = platform::MakeDirs(retired, 0700); !made) return unfinished(made.error());
  for (const auto& [role, file] : new_keys) {
    std::string aside = path::Join(retired, fmt::format("{}-root-v{}.pem", role, *current));
    if (platform::Exists(aside)) aside += fmt::format("-{}", std::time(nullptr));
    if (platform::Exists(KeyPath(role))) {
      if (auto moved = platform::Replace(KeyPath(role), aside); !moved) {
        return unfinished(moved.error());
      }
    }
    if (auto placed = platform::Replace(file, KeyPath(role)); !placed) {
      return unfinished(placed.error());
    }
  }
  return {};
}

}  // namespace talmora::publish
