#include "publish/deploy.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

#include "base/json.h"
#include "base/path.h"
#include "base/sha256.h"
#include "platform/file_io.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "publish/repository.h"
#include "publish/web_root.h"
#include "release/repository_layout.h"
#include "release/safe_path.h"
#include "tuf/metadata.h"
#include "tuf/trusted_metadata_set.h"
#include "tuf/updater.h"

namespace talmora::publish {
namespace {

namespace fs = std::filesystem;

// The path of the metadata file `name` relative to a repository or a web root.
std::string InMetadata(const std::string& name) {
  return std::string(release::kMetadataFolder) + "/" + name;
}

struct MetadataFile {
  std::string name;   // relative to the tree: "metadata/3.snapshot.json"
  std::string bytes;  // exactly what was read and verified; never read again
};

struct TargetCopy {
  std::string name;  // hash-prefixed, relative to the tree
  int64_t length = 0;
  std::string sha256;
};

// What the current release consists of, in the order it must appear in the web root. Every
// byte of metadata here was verified as a launcher would verify it, and is what gets written.
struct Release {
  std::vector<TargetCopy> targets;
  std::vector<MetadataFile> roots;        // 1.root.json .. N.root.json
  std::vector<MetadataFile> versioned;    // N.targets.json
  MetadataFile snapshot;                  // N.snapshot.json
  std::vector<MetadataFile> unversioned;  // root.json, targets.json, snapshot.json
  MetadataFile timestamp;
  int64_t timestamp_version = 0;

  std::set<std::string> All() const {
    std::set<std::string> all;
    for (const auto& target : targets) all.insert(target.name);
    for (const auto* group : {&roots, &versioned, &unversioned}) {
      for (const auto& file : *group) all.insert(file.name);
    }
    all.insert(snapshot.name);
    all.insert(timestamp.name);
    return all;
  }
};

// A file of the published tree, opened without following a link or waiting on a FIFO: deploy
// copies only what the repository itself holds.
Result<platform::FileHandle> OpenSource(const std::string& path) {
  auto file = platform::OpenRegular(path);
  if (!file) {
    if (Is(file.error(), platform::kLinkRefused))
      return Fail(path + " is a symbolic link; deploy reads only regular files of the repository");
    if (Is(file.error(), platform::kNotRegular))
      return Fail(path +
                  " is not a regular file; deploy reads only regular files of the repository");
    return Fail(file.error());
  }
  return file;
}

Result<std::string> ReadSource(const std::string& dir, const std::string& relative) {
  const std::string path = path::Join(dir, relative);
  auto file = OpenSource(path);
  if (!file) return Fail(file.error());
  std::string content;
  if (auto read = platform::ReadChunks(file->get(), path,
                                       [&](std::string_view chunk) {
                                         content.append(chunk);
                                         return Status{};
                                       });
      !read) {
    return Fail(read.error());
  }
  return content;
}

// Root version -> name, for every N.root.json in `names`.
std::map<int64_t, std::string> RootVersions(const std::vector<std::string>& names) {
  std::map<int64_t, std::string> found;
  for (const auto& relative : names) {
    const std::string name = fs::path(relative).filename();
    if (auto version = release::ParseVersionedMetadataName(name, kRoot)) {
      found[*version] = InMetadata(name);
    }
  }
  return found;
}

// A role name from snapshot metadata becomes a file name: nothing but a plain name will do.
bool PlainMetadataName(const std::string& name) {
  return name.ends_with(".json") && name.size() > 5 && name[0] != '.' &&
         std::all_of(name.begin(), name.end(), [](char c) {
           return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
         });
}

Status AddRoots(const std::string& dir, Release& release,
                std::optional<tuf::TrustedMetadataSet>& trusted, std::time_t now) {
  std::vector<std::string> names;
  std::error_code error;
  const std::string metadata = path::Join(dir, release::kMetadataFolder);
  for (const auto& entry : fs::directory_iterator(metadata, error)) {
    names.push_back(entry.path().filename());
  }
  if (error) return Fail(Error::System(error.value(), "read " + metadata));
  const auto versions = RootVersions(names);
  int64_t expected = 1;
  for (const auto& [version, name] : versions) {
    if (version != expected)
      return Fail(metadata + " has no " + release::VersionedMetadataName(expected, kRoot));
    ++expected;
    auto bytes = ReadSource(dir, name);
    if (!bytes) return Fail(bytes.error());
    if (!trusted) {
      auto first = tuf::TrustedMetadataSet::Create(*bytes, now);
      if (!first) return Fail(Wrap(name + ": ", first.error()));
      trusted.emplace(std::move(*first));
    } else if (auto updated = trusted->UpdateRoot(*bytes); !updated) {
      return Fail(Wrap(name + ": ", updated.error()));
    }
    release.roots.push_back({name, std::move(*bytes)});
  }
  if (!trusted) return Fail(metadata + " has no " + release::VersionedMetadataName(1, kRoot));
  if (!trusted->root().signed_.consistent_snapshot) {
    return Fail("deploy needs a repository with consistent snapshots");
  }
  const std::string root = InMetadata(release::MetadataName(kRoot));
  auto current = ReadSource(dir, root);
  if (!current) return Fail(current.error());
  // A rotation cut short leaves a newer N.root.json than root.json: not a release yet.
  if (*current != release.roots.back().bytes) {
    return Fail(path::Join(dir, root) + " is not " + release.roots.back().name +
                ": finish the rotation (talmora-publish rotate) before deploying");
  }
  return {};
}

Status AddTargets(const tuf::Targets& role, Release& release) {
  for (const auto& [name, unused] : role.entries) {
    auto target = role.Find(std::string(name));
    if (!target) continue;
    if (!release::SafePath(target->path))
      return Fail("target " + tuf::QuoteName(target->path) + " is not a safe relative path");
    auto digest = target->hashes.find("sha256");
    if (digest == target->hashes.end()) return Fail("target " + target->path + " has no sha256");
    const std::string stored = std::string(release::kTargetsFolder) + "/" +
                               release::HashPrefixedPath(target->path, digest->second);
    release.targets.push_back({stored, target->length, digest->second});
  }
  return {};
}

// The release `dir` publishes, verified from its first root as a launcher would: a release
// that no launcher would accept is never deployed.
Result<Release> CurrentRelease(const std::string& dir, std::time_t now) {
  Release release;
  std::optional<tuf::TrustedMetadataSet> trusted;
  if (auto roots = AddRoots(dir, release, trusted, now); !roots) return Fail(roots.error());
  release.unversioned.push_back(
      {InMetadata(release::MetadataName(kRoot)), release.roots.back().bytes});

  const std::string timestamp_name = release::MetadataName(kTimestamp);
  auto timestamp = ReadSource(dir, InMetadata(timestamp_name));
  if (!timestamp) return Fail(timestamp.error());
  if (auto updated = trusted->UpdateTimestamp(*timestamp); !updated) {
    return Fail(Wrap(timestamp_name + ": ", updated.error()));
  }
  release.timestamp = {InMetadata(timestamp_name), std::move(*timestamp)};
  release.timestamp_version = trusted->timestamp()->signed_.version;

  const std::string snapshot_name = release::VersionedMetadataName(
      trusted->timestamp()->signed_.snapshot_meta.version, kSnapshot);
  auto snapshot = ReadSource(dir, InMetadata(snapshot_name));
  if (!snapshot) return Fail(snapshot.error());
  if (auto updated = trusted->UpdateSnapshot(*snapshot, false); !updated) {
    return Fail(Wrap(snapshot_name + ": ", updated.error()));
  }
  release.snapshot = {InMetadata(snapshot_name), std::move(*snapshot)};

  // The top-level targets first: it delegates to any other role the snapshot lists.
  std::vector<std::string> roles;
  for (const auto& [name, meta] : trusted->snapshot()->signed_.meta) {
    if (!PlainMetadataName(name))
      return Fail("snapshot lists " + tuf::QuoteName(name) + ", not a plain file name");
    if (name == release::MetadataName(kTargets))
      roles.insert(roles.begin(), name);
    else
      roles.push_back(name);
  }
  for (const auto& name : roles) {
    const auto& meta = trusted->snapshot()->signed_.meta.at(name);
    const std::string role = name.substr(0, name.size() - 5);  // PlainMetadataName: "ROLE.json"
    const std::string versioned = release::VersionedMetadataName(meta.version, role);
    auto bytes = ReadSource(dir, InMetadata(versioned));
    if (!bytes) return Fail(bytes.error());
    if (auto updated = trusted->UpdateDelegatedTargets(
            *bytes, role, role == tuf::kTargets ? tuf::kRoot : tuf::kTargets);
        !updated) {
      return Fail(Wrap(versioned + ": ", updated.error()));
    }
    if (auto added = AddTargets(trusted->targets(role)->signed_, release); !added)
      return Fail(added.error());
    if (platform::Exists(path::Join(dir, InMetadata(name)))) {
      release.unversioned.push_back({InMetadata(name), *bytes});
    }
    release.versioned.push_back({InMetadata(versioned), std::move(*bytes)});
  }
  const std::string plain_snapshot = InMetadata(release::MetadataName(kSnapshot));
  if (platform::Exists(path::Join(dir, plain_snapshot))) {
    release.unversioned.push_back({plain_snapshot, release.snapshot.bytes});
  }
  return release;
}

// Refuses what would roll the web root back or put other content under a name that launchers
// and caches keep forever.
Status CheckForward(const WebRoot& web, const std::vector<std::string>& metadata,
                    const Release& release) {
  const std::string timestamp = InMetadata(release::MetadataName(kTimestamp));
  auto served = web.Read(timestamp);
  if (served) {
    auto parsed = tuf::ParseTimestamp(*served);
    if (!parsed) return Fail(Wrap(web.path() + "/" + timestamp + ": ", parsed.error()));
    if (parsed->signed_.version > release.timestamp_version) {
      return Fail("the web root serves timestamp version " +
                  std::to_string(parsed->signed_.version) + ", newer than the repository's " +
                  std::to_string(release.timestamp_version) +
                  "; deploy never rolls a web root back");
    }
  } else if (served.error().system_code() != ENOENT) {
    return Fail(served.error());
  }
  std::map<std::string, const std::string*> ours;
  for (const auto* group : {&release.roots, &release.versioned}) {
    for (const auto& file : *group) ours[file.name] = &file.bytes;
  }
  ours[release.snapshot.name] = &release.snapshot.bytes;
  for (const auto& [version, name] : RootVersions(metadata)) {
    if (!ours.contains(name)) {
      return Fail("the web root has " + name +
                  ", which the repository lacks: it serves another root chain");
    }
  }
  for (const auto& [name, bytes] : ours) {
    if (!std::binary_search(metadata.begin(), metadata.end(), name)) continue;
    auto existing = web.Read(name);
    if (!existing) return Fail(existing.error());
    if (*existing != *bytes) {
      return Fail(web.path() + "/" + name +
                  " differs from the repository's: a versioned name never "
                  "changes content (another repository deployed here?)");
    }
  }
  return {};
}

// Copies a target, hashing it on the way: what reaches the web root is what was signed.
Status PutTarget(const std::string& dir, const WebRoot& web, const TargetCopy& target,
                 DeployReport& report) {
  Sha256 hash;
  int64_t length = 0;
  auto present = web.ReadChunks(target.name, [&](std::string_view chunk) {
    hash.Update(chunk);
    length += static_cast<int64_t>(chunk.size());
    return Status{};
  });
  if (!present) return Fail(present.error());
  if (*present && length == target.length && hash.FinishHex() == target.sha256) {
    ++report.unchanged;
    return {};
  }
  hash.FinishHex();  // starts over
  const std::string source = path::Join(dir, target.name);
  auto in = OpenSource(source);
  if (!in) return Fail(in.error());
  length = 0;
  Status put = web.Put(target.name, [&](const WebRoot::Writer& write) {
    Status copied = platform::ReadChunks(in->get(), source, [&](std::string_view chunk) -> Status {
      hash.Update(chunk);
      length += static_cast<int64_t>(chunk.size());
      if (length > target.length) return Fail(source + " is longer than its signed length");
      return write(chunk);
    });
    if (copied && (length != target.length || hash.FinishHex() != target.sha256)) {
      copied = Fail(source + " does not match its signed length and hash");
    }
    return copied;
  });
  if (!put) return put;
  ++report.copied;
  return {};
}

Status PutMetadata(const WebRoot& web, const MetadataFile& file, DeployReport& report) {
  auto existing = web.Read(file.name);
  if (existing && *existing == file.bytes) {
    ++report.unchanged;
    return {};
  }
  if (!existing && existing.error().system_code() != ENOENT) return Fail(existing.error());
  if (auto put =
          web.Put(file.name, [&](const WebRoot::Writer& write) { return write(file.bytes); });
      !put) {
    return put;
  }
  ++report.copied;
  return {};
}

using LeftOver = std::map<std::string, int64_t>;  // relative path -> since when
const char* const kRecord = ".talmora-deploy.json";

// The record names the files of earlier releases: a few KiB. One far larger is damage or a
// trap, and is never read whole.
constexpr int64_t kMaxRecordSize = 4 << 20;

Result<LeftOver> ReadLeftOver(const WebRoot& web) {
  LeftOver left_over;
  auto text = web.Read(kRecord, kMaxRecordSize);
  if (!text) {
    if (text.error().system_code() == ENOENT) return left_over;
    // Anything else under the record's name (a folder, a FIFO) could not be replaced at the end:
    // the deploy stops before it has written anything, not after.
    return Fail(text.error());
  }
  auto json = ParseJson(*text);
  // A damaged record only restarts the grace periods: nothing is removed early.
  if (!json || !json->is_object() || !json->contains("left_over")) return left_over;
  for (const auto& [name, since] : (*json)["left_over"].items()) {
    if (since.is_number_integer()) left_over[name] = since.get<int64_t>();
  }
  return left_over;
}

bool IsTemporary(const std::string& relative) {
  return fs::path(relative).filename().string().starts_with(kTemporaryPrefix);
}

// Every root stays: a launcher provisioned with any of them walks the chain up from it.
bool IsRoot(const std::string& relative) {
  return relative == InMetadata(release::MetadataName(kRoot)) || !RootVersions({relative}).empty();
}

Status Prune(const WebRoot& web, const std::vector<std::string>& before_files,
             const LeftOver& before, const std::set<std::string>& current, int64_t keep_seconds,
             std::time_t now, DeployReport& report) {
  // Under the lock, a temporary name is what a killed deploy left: nobody serves it.
  auto top = web.TopTemporaries();
  if (!top) return Fail(top.error());
  for (const auto& name : *top) {
    if (auto removed = web.Remove(name); !removed) return removed;
  }
  LeftOver after;
  for (const auto& name : before_files) {
    if (current.contains(name) || IsRoot(name)) continue;
    if (IsTemporary(name)) {
      if (auto removed = web.Remove(name); !removed) return removed;
      continue;
    }
    auto known = before.find(name);
    const int64_t since = known == before.end() ? now : known->second;
    if (now - since >= keep_seconds) {
      if (auto removed = web.Remove(name); !removed) return removed;
      ++report.pruned;
    } else {
      after[name] = since;
      ++report.waiting;
    }
  }
  Json json = {{"left_over", Json::object()}};
  for (const auto& [name, since] : after) json["left_over"][name] = since;
  const std::string text = json.dump(1) + "\n";
  return web.Put(kRecord, [&](const WebRoot::Writer& write) { return write(text); });
}

bool Within(const fs::path& inner, const fs::path& outer) {
  auto [end, unused] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return end == outer.end();
}

// A key directory (its *.pem files, or one named "keys") would be served with the release.
bool HoldsKeys(const std::string& webroot) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(webroot, error)) {
    const std::string name = entry.path().filename();
    if (name == "keys" || name.ends_with(".pem")) return true;
  }
  return false;
}

Result<fs::path> Resolve(const std::string& path) {
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(path, error);
  if (error) return Fail(Error::System(error.value(), "resolve " + path));
  return resolved;
}

}  // namespace

Result<DeployReport> Deploy(const std::string& dir, const std::string& webroot,
                            int64_t keep_seconds, std::time_t now) {
  if (auto clean = CheckNoKeysInside(dir); !clean) return Fail(clean.error());
  auto from = Resolve(dir);
  if (!from) return Fail(from.error());
  auto to = Resolve(webroot);
  if (!to) return Fail(to.error());
  // Pruning there would remove the publisher's own history.
  if (Within(*to, *from) || Within(*from, *to)) {
    return Fail("the web root " + webroot + " must be outside the published repository " + dir);
  }
  if (HoldsKeys(webroot)) {
    return Fail("the web root " + webroot +
                " holds signing keys; deploy into a directory of its own");
  }
  auto release = CurrentRelease(dir, now);
  if (!release) return Fail(release.error());
  auto web = WebRoot::Open(webroot);
  if (!web) return Fail(web.error());
  auto lock_file = platform::OpenLockFile(path::Join(webroot, ".talmora-deploy.lock"));
  if (!lock_file) return Fail(lock_file.error());
  if (!platform::Lock(*lock_file)) return Fail("another deploy into " + webroot + " is running");

  // Links anywhere below the web root are refused before anything is written.
  std::vector<std::string> files;
  for (std::string_view top : {release::kMetadataFolder, release::kTargetsFolder}) {
    auto found = web->Files(std::string(top));
    if (!found) return Fail(found.error());
    files.insert(files.end(), found->begin(), found->end());
  }
  std::sort(files.begin(), files.end());
  if (auto forward = CheckForward(*web, files, *release); !forward) return Fail(forward.error());
  auto left_over = ReadLeftOver(*web);
  if (!left_over) return Fail(left_over.error());

  DeployReport report;
  for (const auto& target : release->targets) {
    if (auto put = PutTarget(dir, *web, target, report); !put) return Fail(put.error());
  }
  for (const auto* group : {&release->roots, &release->versioned}) {
    for (const auto& file : *group) {
      if (auto put = PutMetadata(*web, file, report); !put) return Fail(put.error());
    }
  }
  if (auto put = PutMetadata(*web, release->snapshot, report); !put) return Fail(put.error());
  for (const auto& file : release->unversioned) {
    if (auto put = PutMetadata(*web, file, report); !put) return Fail(put.error());
  }
  if (auto put = PutMetadata(*web, release->timestamp, report); !put) return Fail(put.error());
  if (auto pruned = Prune(*web, files, *left_over, release->All(), keep_seconds, now, report);
      !pruned) {
    return Fail(pruned.error());
  }
  return report;
}

}  // namespace talmora::publish
