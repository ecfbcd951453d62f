/*
 * Copies the current release of a published repository into a web root, then removes files that
 * have been out of use long enough. CurrentRelease follows the metadata from the timestamp to the
 * snapshot to the targets roles and collects the names; Put copies each name that differs; Prune
 * compares the web root with the same set of names. The copy order matters: a file goes up before
 * the metadata that refers to it, and the timestamp goes last, so a client reading during a deploy
 * sees either the old release or the complete new one. A lock file in the web root covers the
 * copying and the pruning.
 */
#include "deploy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

#include "base/hex.h"
#include "base/json.h"
#include "base/path.h"
#include "base/random.h"
#include "platform/atomic_write.h"
#include "platform/file_io.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "repository.h"
#include "tuf/metadata.h"

namespace talmora::publish {
namespace {

namespace fs = std::filesystem;

// What the current release consists of, as paths relative to the published tree, in the order
// they must appear in the web root.
struct Release {
  std::vector<std::string> targets;      // hash-prefixed: a name never changes its content
  std::vector<std::string> versioned;    // N.root.json, N.targets.json
  std::string snapshot;                  // N.snapshot.json
  std::vector<std::string> unversioned;  // root.json, targets.json, snapshot.json
  std::string timestamp = "metadata/timestamp.json";

  // The set Prune keeps. A name missing here would count as left over and be removed once its
  // grace period ends, so a new field in Release must be added here too.
  std::set<std::string> All() const {
    std::set<std::string> all(targets.begin(), targets.end());
    all.insert(versioned.begin(), versioned.end());
    all.insert(unversioned.begin(), unversioned.end());
    all.insert(snapshot);
    all.insert(timestamp);
    return all;
  }
};

Result<std::string> ReadMetadata(const std::string& dir, const std::string& name) {
  return platform::ReadFile(path::Join(dir, "metadata/" + name));
}

// Every root version stays: a launcher provisioned with any of them walks the chain up.
Result<std::vector<std::string>> RootVersions(const std::string& dir) {
  std::vector<std::pair<int64_t, std::string>> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(path::Join(dir, "metadata"), error)) {
    const std::string name = entry.path().filename();
    // Splits at the first dot: "12.root.json" gives "12" and ".root.json". A plain "root.json" has
    // the rest ".json" and is skipped, as is a prefix that is not all digits.
    const size_t dot = name.find('.');
    if (dot == 0 || dot == std::string::npos || name.substr(dot) != ".root.json") continue;
    if (!std::all_of(name.begin(), name.begin() + dot, [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    found.emplace_back(std::stoll(name.substr(0, dot)), "metadata/" + name);
  }
  if (error) return Fail(Error::System(error.value(), "read " + path::Join(dir, "metadata")));
  // Sorts by number, not by text, so version 10 comes after 9 and the chain goes up in ascending
  // order.
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  for (auto& [version, name] : found) names.push_back(std::move(name));
  return names;
}

// The targets a targets role lists, under their hash-prefixed names, checked against their
// signed lengths so that a damaged tree is never deployed.
Status AddTargets(const std::string& dir, const tuf::Targets& role, Release& release) {
  for (const auto& [name, unused] : role.entries) {
    auto target = role.Find(std::string(name));
    if (!target) continue;
    auto digest = target->hashes.find("sha256");
    if (digest == target->hashes.end()) return Fail("target " + target->path + " has no sha256");
    const fs::path listed(target->path);
    // Only the file name gets the hash, not the folder: "app/game.zip" with digest ab12 is stored
    // as "targets/app/ab12.game.zip", and "game.zip" as "targets/ab12.game.zip".
    const std::string parent = listed.parent_path().generic_string();
    const std::string stored = "targets/" + (parent.empty() ? "" : parent + "/") + digest->second +
                               "." + listed.filename().string();
    std::error_code error;
    const auto size = fs::file_size(path::Join(dir, stored), error);
    if (error) return Fail(Error::System(error.value(), "stat " + path::Join(dir, stored)));
    if (static_cast<int64_t>(size) != target->length) {
      return Fail(path::Join(dir, stored) + " is not the size its signed metadata says");
    }
    release.targets.push_back(stored);
  }
  return {};
}

// Any missing, unparsable or wrongly sized piece fails the whole call, and Deploy calls it before
// it touches the web root, so a broken repository leaves the web root as it was.
Result<Release> CurrentRelease(const std::string& dir) {
  Release release;
  auto root_bytes = ReadMetadata(dir, "root.json");
  if (!root_bytes) return Fail(root_bytes.error());
  auto root = tuf::ParseRoot(*root_bytes);
  if (!root) return Fail(Wrap("root.json: ", root.error()));
  // The names built below carry a version or a hash. Without consistent snapshots files would be
  // replaced under fixed names, and a client could get a mix of two releases.
  if (!root->signed_.consistent_snapshot) {
    return Fail("deploy needs a repository with consistent snapshots");
  }
  auto roots = RootVersions(dir);
  if (!roots) return Fail(roots.error());
  release.versioned = std::move(*roots);
  release.unversioned.push_back("metadata/root.json");

  auto timestamp_bytes = ReadMetadata(dir, "timestamp.json");
  if (!timestamp_bytes) return Fail(timestamp_bytes.error());
  auto timestamp = tuf::ParseTimestamp(*timestamp_bytes);
  if (!timestamp) return Fail(Wrap("timestamp.json: ", timestamp.error()));
  // The timestamp decides which snapshot is current: version 7 means "7.snapshot.json", even if a
  // higher number lies in the folder.
  const std::string snapshot_name =
      std::to_string(timestamp->signed_.snapshot_meta.version) + ".snapshot.json";
  auto snapshot_bytes = ReadMetadata(dir, snapshot_name);
  if (!snapshot_bytes) return Fail(snapshot_bytes.error());
  auto snapshot = tuf::ParseSnapshot(*snapshot_bytes);
  if (!snapshot) return Fail(Wrap(snapshot_name + ": ", snapshot.error()));
  release.snapshot = "metadata/" + snapshot_name;

  // One round for each targets role in the snapshot: "targets.json" at version 5 is read from
  // "5.targets.json". The copy without a number is optional and is deployed only if it exists.
  for (const auto& [name, meta] : snapshot->signed_.meta) {
    const std::string versioned = std::to_string(meta.version) + "." + name;
    auto bytes = ReadMetadata(dir, versioned);
    if (!bytes) return Fail(bytes.error());
    auto targets = tuf::ParseTargets(*bytes);
    if (!targets) return Fail(Wrap(versioned + ": ", targets.error()));
    if (auto added = AddTargets(dir, targets->signed_, release); !added) return Fail(added.error());
    release.versioned.push_back("metadata/" + versioned);
    if (platform::Exists(path::Join(dir, "metadata/" + name))) {
      release.unversioned.push_back("metadata/" + name);
    }
  }
  if (platform::Exists(path::Join(dir, "metadata/snapshot.json"))) {
    release.unversioned.push_back("metadata/snapshot.json");
  }
  return release;
}

// A file that cannot be read counts as different, so Put copies it again and any real read error
// comes up there.
bool SameContent(const std::string& a, const std::string& b) {
  auto left = platform::ReadFile(a);
  auto right = platform::ReadFile(b);
  return left && right && *left == *right;
}

// Copies `source` to a temporary name beside `target`, makes it durable and renames it over
// `target`. Metadata and targets are public, so the web server's user must be able to read them.
Status CopyInPlace(const std::string& source, const std::string& target) {
  if (auto made = platform::MakeDirs(fs::path(target).parent_path(), 0755); !made) return made;
  auto suffix = RandomBytes(8);
  if (!suffix) return Fail(suffix.error());
  // The temporary file is in the target's own folder because a rename is atomic only within one
  // file system. The random suffix and O_EXCL keep it from reusing a file that is already there.
  const std::string temporary =
      (fs::path(target).parent_path() / (".deploy-" + HexEncode(*suffix))).string();
  auto in = platform::OpenFile(source, O_RDONLY | O_NOFOLLOW);
  if (!in) return Fail(in.error());
  auto out = platform::OpenFile(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
  if (!out) return Fail(out.error());
  Status copied = platform::ReadChunks(in->get(), source, [&](std::string_view chunk) {
    return platform::WriteAll(out->get(), chunk, temporary);
  });
  // The mode given at creation is narrowed by the umask: with 077 the file would be 0600 and the
  // web server could not read it.
  if (copied && ::fchmod(out->get(), 0644) != 0) copied = Fail(Error::System(errno, "chmod " + temporary));
  // Synced before the rename; otherwise a crash could leave the final name pointing at incomplete
  // content.
  if (copied && ::fsync(out->get()) != 0) copied = Fail(Error::System(errno, "sync " + temporary));
  if (copied) {
    // Closing can report a late write error, so it is checked before the file takes the target's
    // name.
    if (int closed = out->Close(); closed != 0) copied = Fail(Error::System(closed, "close " + temporary));
  }
  if (copied) copied = platform::Replace(temporary, target);
  if (!copied) (void)platform::RemoveFile(temporary);
  return copied;
}

// Brings one file of the release up to date and counts it as unchanged or copied. `hash_named`
// selects the cheap comparison by size; other names, such as timestamp.json, can change content at
// the same size and are compared in full.
Status Put(const std::string& dir, const std::string& webroot, const std::string& name,
           bool hash_named, DeployReport& report) {
  const std::string source = path::Join(dir, name);
  const std::string target = path::Join(webroot, name);
  std::error_code error;
  // Looks at the entry itself, not at what a link points to, so a symbolic link is refused below,
  // even a dangling one, instead of being replaced.
  const auto status = fs::symlink_status(target, error);
  if (fs::is_regular_file(status)) {
    // A hash-prefixed name only ever reaches the web root whole, by rename: the size tells.
    const bool same = hash_named ? fs::file_size(source, error) == fs::file_size(target, error) && !error
                                 : SameContent(source, target);
    if (same) {
      ++report.unchanged;
      return {};
    }
  } else if (fs::exists(status)) {
    return Fail(target + " is not a regular file");
  }
  if (auto copied = CopyInPlace(source, target); !copied) return copied;
  ++report.copied;
  return {};
}

using LeftOver = std::map<std::string, int64_t>;  // relative path -> since when

// A missing or unreadable record gives an empty map, as on a first deploy.
LeftOver ReadLeftOver(const std::string& file) {
  LeftOver left_over;
  auto text = platform::ReadFile(file);
  if (!text) return left_over;
  auto json = ParseJson(*text);
  // A damaged record only restarts the grace periods: nothing is removed early.
  if (!json || !json->is_object() || !json->contains("left_over")) return left_over;
  for (const auto& [name, since] : (*json)["left_over"].items()) {
    if (since.is_number_integer()) left_over[name] = since.get<int64_t>();
  }
  return left_over;
}

// Removes files outside `current` once they have been left over for `keep_seconds`, so that
// clients still on older metadata can finish. With 3600, a file first seen at 1000 is recorded,
// still waits at 4000 and goes at 4600; with 0 it goes at once. Only "metadata" and "targets" are
// walked, so the record and the lock file at the top stay.
Status Prune(const std::string& webroot, const std::set<std::string>& current, int64_t keep_seconds,
             std::time_t now, DeployReport& report) {
  const std::string record = path::Join(webroot, ".talmora-deploy.json");
  const LeftOver before = ReadLeftOver(record);
  LeftOver after;
  for (const char* top : {"metadata", "targets"}) {
    const std::string base = path::Join(webroot, top);
    if (!platform::Exists(base)) continue;
    std::error_code error;
    fs::recursive_directory_iterator it(base, error), end;
    for (; !error && it != end; it.increment(error)) {
      // Real folders are left in place, even empty ones. A link to a folder is handled like a
      // file: the link itself is removed, not what it points to.
      if (it->is_directory(error) && !it->is_symlink(error)) continue;
      const std::string name = it->path().lexically_relative(webroot).generic_string();
      // A current file does not enter the new record, so if it falls out of use again later its
      // grace period starts anew.
      if (current.contains(name)) continue;
      auto known = before.find(name);
      const int64_t since = known == before.end() ? now : known->second;
      if (now - since >= keep_seconds) {
        if (!fs::remove(it->path(), error) || error) {
          return Fail(Error::System(error.value(), "remove " + it->path().string()));
        }
        ++report.pruned;
      } else {
        after[name] = since;
        ++report.waiting;
      }
    }
    if (error) return Fail(Error::System(error.value(), "read " + base));
  }
  // The record is rebuilt from what this walk found, so names that have gone drop out of it. After
  // an earlier failure the old record stays, and the start times in it still hold.
  Json json = {{"left_over", Json::object()}};
  for (const auto& [name, since] : after) json["left_over"][name] = since;
  return platform::AtomicWrite(record, json.dump(1) + "\n", 0644);
}

// Compares whole path components, so "/srv/web2" is not within "/srv/web". Equal paths count as
// within each other.
bool Within(const fs::path& inner, const fs::path& outer) {
  auto [end, unused] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return end == outer.end();
}

}  // namespace

Result<DeployReport> Deploy(const std::string& dir, const std::string& webroot,
                            int64_t keep_seconds, std::time_t now) {
  if (auto clean = CheckNoKeysInside(dir); !clean) return Fail(clean.error());
  std::error_code error;
  // Resolves links and ".." so that the comparison below sees real locations; the weak form also
  // accepts a web root that does not exist yet.
  const fs::path from = fs::weakly_canonical(dir, error);
  const fs::path to = fs::weakly_canonical(webroot, error);
  if (error) return Fail(Error::System(error.value(), "resolve " + webroot));
  // Pruning there would remove the publisher's own history.
  if (Within(to, from) || Within(from, to)) {
    return Fail("the web root " + webroot + " must be outside the published repository " + dir);
  }
  auto release = CurrentRelease(dir);
  if (!release) return Fail(release.error());
  if (auto made = platform::MakeDirs(webroot, 0755); !made) return Fail(made.error());
  auto lock_file = platform::OpenLockFile(path::Join(webroot, ".talmora-deploy.lock"));
  if (!lock_file) return Fail(lock_file.error());
  // Taken before the first copy, because two deploys at once could prune each other's files and
  // overwrite each other's record.
  if (!platform::Lock(*lock_file)) return Fail("another deploy into " + webroot + " is running");

  DeployReport report;
  // Targets go first, since the metadata copied after them names them. A failure from here on
  // returns before the timestamp is replaced, so clients stay on the previous release, and running
  // the deploy again skips what is already there.
  for (const auto& name : release->targets) {
    if (auto put = Put(dir, webroot, name, true, report); !put) return Fail(put.error());
  }
  for (const auto* group : {&release->versioned}) {
    for (const auto& name : *group) {
      if (auto put = Put(dir, webroot, name, false, report); !put) return Fail(put.error());
    }
  }
  if (auto put = Put(dir, webroot, release->snapshot, false, report); !put) return Fail(put.error());
  for (const auto& name : release->unversioned) {
    if (auto put = Put(dir, webroot, name, false, report); !put) return Fail(put.error());
  }
  // This is the switch: once the new timestamp is in place, clients are led to the new snapshot,
  // which by now is there with everything it lists.
  if (auto put = Put(dir, webroot, release->timestamp, false, report); !put) return Fail(put.error());
  // Pruning comes after the switch and only when every copy succeeded, so the files of the
  // previous release are not removed while the timestamp still leads to them.
  if (auto pruned = Prune(webroot, release->All(), keep_seconds, now, report); !pruned) {
    return Fail(pruned.error());
  }
  return report;
}

}  // namespace talmora::publish
