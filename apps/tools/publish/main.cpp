// talmora-publish: makes and maintains a signed release repository for the game and the
// launcher.
//
//   talmora-publish init DIR [--keys KEYDIR]
//   talmora-publish add-game DIR [--keys KEYDIR] --env prod|qa|dev --version V [--sequence N]
//                             --entry PATH SOURCE_DIR
//   talmora-publish add-launcher DIR [--keys KEYDIR] [--version V --sequence N] SOURCE_DIR
//                             (SOURCE_DIR with a bundle.json, as the build lays out the launcher
//                             it ships, is published as that file describes it)
//   talmora-publish refresh DIR [--keys KEYDIR] [--expires DAYS]
//   talmora-publish rotate DIR [--keys KEYDIR] [--role root|targets|snapshot|timestamp|all]
//   talmora-publish serve DIR --port P
//   talmora-publish deploy DIR --to WEBROOT [--keep SECONDS]
//                             (copies the current release into a served directory in an order
//                             that never shows a launcher half of it; see deploy.h)
//
// The private keys live in KEYDIR (default DIR.keys beside DIR), never in the published DIR.
//
// Exit status 0 on success, 1 on failure (one line on standard error), 2 for a malformed
// command line.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "base/flags.h"
#include "base/hex.h"
#include "base/path.h"
#include "base/quote.h"
#include "base/random.h"
#include "deploy.h"
#include "pack.h"
#include "platform/atomic_write.h"
#include "platform/files.h"
#include "platform/host_platform.h"
#include "release/environment.h"
#include "release/manifest.h"
#include "release/safe_path.h"
#include "repository.h"
#include "selfupdate/home_layout.h"
#include "static_http.h"

namespace talmora::publish {
namespace {

namespace fs = std::filesystem;

const Error kUsage("usage");

// Every regular file below `source`, by its relative path, with what it is now: packing refuses
// a file that is no longer that. Links and special files are refused.
Result<std::map<std::string, SourceFile>> SourceFiles(const std::string& source) {
  std::map<std::string, SourceFile> files;
  std::error_code error;
  fs::recursive_directory_iterator it(source, error), end;
  if (error) return Fail(Error::System(error.value(), "read " + source));
  for (; it != end; it.increment(error)) {
    if (error) return Fail(Error::System(error.value(), "read " + source));
    const std::string relative = it->path().lexically_relative(source).generic_string();
    const auto type = it->symlink_status(error).type();
    if (error) return Fail(Error::System(error.value(), "stat " + it->path().string()));
    if (type == fs::file_type::symlink) return Fail("source file is a link: " + Quote(relative));
    if (type == fs::file_type::directory) continue;
    auto info = platform::StatName(it->path().string());
    if (!info) return Fail(info.error());
    if (!info->regular) return Fail("source file is not a regular file: " + Quote(relative));
    if (!release::SafePath(relative)) return Fail("source path is not safe: " + Quote(relative));
    files[relative] = {it->path().string(), *info};
  }
  return files;
}

Result<int64_t> ParseNumber(const std::string& text, const char* what);

// The digest a file is listed with until packing hashes it: well-formed, so that the manifest's
// rules can refuse a bad build before the long part, and never the digest of any content.
const std::string kDigestUntilPacked(64, '0');

// The files as listed, with their sizes; their digests come from packing.
std::map<std::string, release::File> ListedFiles(const std::map<std::string, SourceFile>& files) {
  std::map<std::string, release::File> listed;
  for (const auto& [name, file] : files) listed[name] = {file.listed.size, kDigestUntilPacked};
  return listed;
}

struct Build {
  release::Manifest manifest;
  std::map<std::string, SourceFile> files;  // path in the build -> source file
};

// The files of SOURCE_DIR with their sizes, the version and the sequence.
Result<Build> ReadBuild(const std::string& source, const std::string& version,
                        const std::string& sequence) {
  auto number = ParseNumber(sequence, "sequence");
  if (!number) return Fail(number.error());
  auto files = SourceFiles(source);
  if (!files) return Fail(files.error());
  release::Manifest manifest;
  manifest.Schema = 1;
  manifest.Platform = std::string(platform::kHostPlatform);
  manifest.Files = ListedFiles(*files);
  manifest.Version = version;
  manifest.Sequence = *number;
  return Build{std::move(manifest), std::move(*files)};
}

// The key directory every signing command takes, DIR.keys unless named.
void KeysFlag(FlagSet& flags, std::string* key_dir) {
  flags.String("keys", key_dir, "", "directory of the private signing keys (default DIR.keys)");
}
Result<std::string> KeyDirFor(const std::string& dir, const std::string& named) {
  if (!named.empty()) return named;
  return DefaultKeyDir(dir);
}

// What the packed files must be, checked before anything is published (a shipped launcher's
// bundle.json); none for a build described by its files alone.
using PackedCheck = std::function<Status(const std::map<std::string, release::File>& packed)>;

// Packs the build, then adds archive and manifest as targets and signs the new metadata. The
// manifest's rules are checked before packing, with the files as listed, and again after it: the
// manifest lists every file with the size and digest of exactly what went into the archive.
Status PublishBuild(const std::string& dir, const std::string& key_flag, release::Manifest manifest,
                    const std::map<std::string, SourceFile>& files, const std::string& product,
                    bool launcher, const PackedCheck& check_packed = nullptr) {
  auto validate = [&] { return launcher ? manifest.ValidateLauncher() : manifest.Validate(); };
  if (auto valid = validate(); !valid) return valid;
  auto key_dir = KeyDirFor(dir, key_flag);
  if (!key_dir) return Fail(key_dir.error());
  auto repo = Repository::Open(dir, *key_dir, {kTargets, kSnapshot, kTimestamp});
  if (!repo) return Fail(repo.error());
  auto suffix = RandomBytes(8);
  if (!suffix) return Fail(suffix.error());
  const std::string staging = path::Join(dir, ".staging-" + HexEncode(*suffix));
  if (auto made = platform::MakeDirs(staging, 0700); !made) return made;
  struct Cleanup {
    std::string path;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } cleanup{staging};
  const std::string zip = path::Join(staging, "archive.zip");
  auto packed = PackArchive(zip, files, manifest.Entry);
  if (!packed) return Fail(packed.error());
  manifest.Files.clear();
  for (const auto& [name, file] : *packed) manifest.Files[name] = {file.size, file.sha256};
  if (check_packed) {
    if (auto matches = check_packed(manifest.Files); !matches) return matches;
  }
  if (auto valid = validate(); !valid) return valid;
  if (launcher) {
    // What every launcher would refuse to download is not published.
    std::error_code error;
    const auto size = fs::file_size(zip, error);
    if (error) return Fail("stat " + zip + ": " + error.message());
    if (auto limited = release::CheckLauncherArchiveSize(static_cast<int64_t>(size)); !limited) {
      return limited;
    }
  }
  const std::string manifest_file = path::Join(staging, "manifest.json");
  if (auto written =
          platform::AtomicWrite(manifest_file, release::EncodeManifest(manifest, 2), 0644);
      !written) {
    return written;
  }
  if (auto added = repo->AddTarget(manifest.Archive, zip); !added) return added;
  if (auto added = repo->AddTarget(product + "/" + manifest.Platform + ".json", manifest_file);
      !added) {
    return added;
  }
  return repo->Publish(true, 7);
}

// "COMMAND DIR [flags] [rest]": checks DIR is there and parses the flags after it.
Status ParseCommand(const std::vector<std::string>& args, FlagSet& flags, size_t rest) {
  if (args.size() < 2) return Fail(kUsage);
  if (auto parsed = flags.Parse({args.begin() + 2, args.end()}); !parsed) return parsed;
  if (flags.Rest().size() != rest) return Fail(kUsage);
  return {};
}

Result<int64_t> ParseNumber(const std::string& text, const char* what) {
  char* end = nullptr;
  errno = 0;
  long long value = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0)
    return Fail(std::string("invalid ") + what + " " + text);
  return value;
}

Status AddGame(const std::vector<std::string>& args) {
  std::string env, version, sequence, entry, keys;
  FlagSet flags("talmora-publish add-game");
  KeysFlag(flags, &keys);
  flags.String("env", &env, "", "environment: prod, qa or dev");
  flags.String("version", &version, "", "version label");
  flags.String("sequence", &sequence, "0", "build sequence");
  flags.String("entry", &entry, "", "entry executable inside SOURCE_DIR");
  if (auto parsed = ParseCommand(args, flags, 1); !parsed) return parsed;
  if (env.empty() || version.empty() || entry.empty()) return Fail(kUsage);
  auto environment = release::CanonicalEnvironment(env);
  if (!environment) return Fail(environment.error());
  auto product = release::GameProduct(*environment);
  if (!product) return Fail(product.error());
  auto build = ReadBuild(flags.Rest()[0], version, sequence);
  if (!build) return Fail(build.error());
  build->manifest.Environment = *environment;
  build->manifest.Entry = entry;
  build->manifest.Archive = *product + "/talmora-" + version + ".zip";
  return PublishBuild(args[1], keys, std::move(build->manifest), build->files, *product, false);
}

// A launcher build as it ships (the app directory beside bootstrap, laid out by the build): its
// bundle.json is the manifest to publish and must describe exactly the other files there.
Result<Build> ReadShippedLauncher(const std::string& source) {
  auto text = platform::ReadFile(path::Join(source, selfupdate::kBundleManifestName));
  if (!text) return Fail(text.error());
  auto manifest = release::DecodeManifest(*text);
  if (!manifest) return Fail(Wrap("bundle.json: ", manifest.error()));
  auto files = SourceFiles(source);
  if (!files) return Fail(files.error());
  files->erase(selfupdate::kBundleManifestName);
  return Build{std::move(*manifest), std::move(*files)};
}

// Whether `files` are the ones a shipped launcher's bundle.json describes: the same names and
// sizes, and, once packed (`packed`), the same digests.
Status CheckBundleDescribes(const std::string& source,
                            const std::map<std::string, release::File>& described,
                            const std::map<std::string, release::File>& files, bool packed) {
  const bool same = std::equal(described.begin(), described.end(), files.begin(), files.end(),
                               [packed](const auto& a, const auto& b) {
                                 return a.first == b.first && a.second.Size == b.second.Size &&
                                        (!packed || a.second.SHA256 == b.second.SHA256);
                               });
  if (!same) return Fail("bundle.json does not describe the files in " + source);
  return {};
}

Status AddLauncher(const std::vector<std::string>& args) {
  std::string version, sequence, keys;
  FlagSet flags("talmora-publish add-launcher");
  KeysFlag(flags, &keys);
  flags.String("version", &version, "", "version label (default: the build's bundle.json)");
  flags.String("sequence", &sequence, "",
               "build sequence, positive (default: the build's bundle.json)");
  if (auto parsed = ParseCommand(args, flags, 1); !parsed) return parsed;
  const std::string& source = flags.Rest()[0];
  if (platform::Exists(path::Join(source, selfupdate::kBundleManifestName))) {
    auto shipped = ReadShippedLauncher(source);
    if (!shipped) return Fail(shipped.error());
    if ((!version.empty() && version != shipped->manifest.Version) ||
        (!sequence.empty() && sequence != std::to_string(shipped->manifest.Sequence))) {
      return Fail("--version and --sequence must match the build's bundle.json (" +
                  shipped->manifest.Version + ", " + std::to_string(shipped->manifest.Sequence) +
                  ")");
    }
    const std::map<std::string, release::File> described = shipped->manifest.Files;
    // Refused before packing when names or sizes differ, after it when a digest does.
    if (auto listed = CheckBundleDescribes(source, described, ListedFiles(shipped->files), false);
        !listed) {
      return listed;
    }
    return PublishBuild(args[1], keys, std::move(shipped->manifest), shipped->files, "launcher",
                        true, [&](const std::map<std::string, release::File>& packed) {
                          return CheckBundleDescribes(source, described, packed, true);
                        });
  }
  if (version.empty() || sequence.empty()) return Fail(kUsage);
  auto build = ReadBuild(source, version, sequence);
  if (!build) return Fail(build.error());
  build->manifest.Entry = release::LauncherEntry(build->manifest.Platform);
  build->manifest.Archive = "launcher/talmora-launcher-" + version + ".zip";
  return PublishBuild(args[1], keys, std::move(build->manifest), build->files, "launcher", true);
}

Status Refresh(const std::vector<std::string>& args) {
  std::string days = "7", keys;
  FlagSet flags("talmora-publish refresh");
  KeysFlag(flags, &keys);
  flags.String("expires", &days, "7", "days until snapshot and timestamp expire");
  if (auto parsed = ParseCommand(args, flags, 0); !parsed) return parsed;
  auto number = ParseNumber(days, "expiry");
  if (!number || *number < 1 || *number > 3650) return Fail("invalid expiry " + days);
  auto key_dir = KeyDirFor(args[1], keys);
  if (!key_dir) return Fail(key_dir.error());
  auto repo = Repository::Open(args[1], *key_dir, {kSnapshot, kTimestamp});
  if (!repo) return Fail(repo.error());
  return repo->Publish(false, static_cast<int>(*number));
}

Result<std::string> Init(const std::vector<std::string>& args) {
  std::string keys;
  FlagSet flags("talmora-publish init");
  KeysFlag(flags, &keys);
  if (auto parsed = ParseCommand(args, flags, 0); !parsed) return Fail(parsed.error());
  auto key_dir = KeyDirFor(args[1], keys);
  if (!key_dir) return Fail(key_dir.error());
  auto root = Repository::Init(args[1], *key_dir);
  if (!root) return Fail(root.error());
  std::cout << "trusted root: " << *root << '\n'
            << "signing keys: " << *key_dir << " (keep root.pem offline)\n";
  return *root;
}

Status Rotate(const std::vector<std::string>& args) {
  std::string keys, role = "all";
  FlagSet flags("talmora-publish rotate");
  KeysFlag(flags, &keys);
  flags.String("role", &role, "all", "root, targets, snapshot, timestamp or all");
  if (auto parsed = ParseCommand(args, flags, 0); !parsed) return parsed;
  std::vector<std::string> roles;
  if (role == "all") {
    roles = {kRoot, kTargets, kSnapshot, kTimestamp};
  } else if (role == kRoot || role == kTargets || role == kSnapshot || role == kTimestamp) {
    roles = {role};
  } else {
    return Fail("invalid role " + role + ": choose root, targets, snapshot, timestamp or all");
  }
  auto key_dir = KeyDirFor(args[1], keys);
  if (!key_dir) return Fail(key_dir.error());
  // The root key always signs the new root; an online key is needed unless it is replaced.
  std::vector<std::string> needed{kRoot};
  for (const char* online : {kTargets, kSnapshot, kTimestamp}) {
    if (role != "all" && role != online) needed.push_back(online);
  }
  auto repo = Repository::Open(args[1], *key_dir, needed);
  if (!repo) return Fail(repo.error());
  if (auto rotated = repo->Rotate(roles); !rotated) return rotated;
  std::cout << "rotated " << role << "; replaced keys are in " << *key_dir << "/retired\n";
  return {};
}

Status Serve(const std::vector<std::string>& args) {
  std::string port = "0";
  FlagSet flags("talmora-publish serve");
  flags.String("port", &port, "0", "loopback port, 0 for any free one");
  if (auto parsed = ParseCommand(args, flags, 0); !parsed) return parsed;
  auto number = ParseNumber(port, "port");
  if (!number || *number < 0 || *number > 65535) return Fail("invalid port " + port);
  const std::string dir = args[1];
  if (auto clean = CheckNoKeysInside(dir); !clean) return clean;
  // Only what a client reads: never keys, notes or anything else a publisher keeps in DIR.
  bool served = tools::ServeDirectory(dir, static_cast<int>(*number),
                                      [&dir](int bound) {
                                        std::cout << "serving " << dir
                                                  << " at http://127.0.0.1:" << bound << std::endl;
                                      },
                                      {"metadata", "targets"});
  if (!served) return Fail("cannot serve " + dir + " on port " + port);
  return {};
}

Status DeployCommand(const std::vector<std::string>& args) {
  std::string to, keep = "86400";
  FlagSet flags("talmora-publish deploy");
  flags.String("to", &to, "", "the served directory (web root, mounted bucket) to publish into");
  flags.String("keep", &keep, "86400", "seconds files of earlier releases stay once left over");
  if (auto parsed = ParseCommand(args, flags, 0); !parsed) return parsed;
  if (to.empty()) return Fail(kUsage);
  // Plain decimal digits only: a sign or a space is more likely a slip than a grace period.
  const bool digits =
      !keep.empty() && keep.size() <= 18 &&
      std::all_of(keep.begin(), keep.end(), [](char c) { return c >= '0' && c <= '9'; });
  auto seconds = digits ? ParseNumber(keep, "grace period") : Result<int64_t>(Fail("not digits"));
  if (!seconds || *seconds < 0) return Fail("invalid grace period " + keep);
  auto report = Deploy(args[1], to, *seconds, std::time(nullptr));
  if (!report) return Fail(report.error());
  std::cout << "deployed " << args[1] << " to " << to << ": " << report->copied << " copied, "
            << report->unchanged << " unchanged, " << report->pruned << " pruned, "
            << report->waiting << " kept for the grace period\n";
  return {};
}

const char* const kUsageText =
    "usage:\n"
    "  talmora-publish init DIR [--keys KEYDIR]\n"
    "  talmora-publish add-game DIR [--keys KEYDIR] --env prod|qa|dev --version V [--sequence N] "
    "--entry PATH SOURCE_DIR\n"
    "  talmora-publish add-launcher DIR [--keys KEYDIR] [--version V --sequence N] SOURCE_DIR\n"
    "  talmora-publish refresh DIR [--keys KEYDIR] [--expires DAYS]\n"
    "  talmora-publish rotate DIR [--keys KEYDIR] [--role root|targets|snapshot|timestamp|all]\n"
    "  talmora-publish serve DIR --port P\n"
    "  talmora-publish deploy DIR --to WEBROOT [--keep SECONDS]\n"
    "KEYDIR defaults to DIR.keys beside DIR; keys never belong inside DIR.\n";

int Main(const std::vector<std::string>& args) {
  if (args.empty()) {
    std::cerr << kUsageText;
    return 2;
  }
  const std::string& command = args[0];
  Status result;
  if (command == "init") {
    auto root = Init(args);
    result = root ? Status{} : Fail(root.error());
  } else if (command == "rotate") {
    result = Rotate(args);
  } else if (command == "add-game") {
    result = AddGame(args);
  } else if (command == "add-launcher") {
    result = AddLauncher(args);
  } else if (command == "refresh") {
    result = Refresh(args);
  } else if (command == "serve") {
    result = Serve(args);
  } else if (command == "deploy") {
    result = DeployCommand(args);
  } else {
    result = Fail(kUsage);
  }
  if (!result) {
    if (Is(result.error(), kUsage) || Is(result.error(), kHelpRequested)) {
      std::cerr << kUsageText;
      return 2;
    }
    std::cerr << result.error().message() << '\n';
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace talmora::publish

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return talmora::publish::Main(args);
}
