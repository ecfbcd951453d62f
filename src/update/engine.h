// The update engine: installs, repairs, verifies and starts the builds that the signed release
// repository describes, for the game (per environment) or the launcher itself. Each operation
// reports only to the listener it was given, on the task that runs it. A value type holding no
// callbacks: copies share the directories, and each copy is used by one task at a time; the
// installation lock ("launcher.lock") keeps two runs on one directory, in any processes, from
// overlapping.
//
// Run's errors are the release check's messages, the download's and the unpacker's, or wrap the
// context's cancellation or kInstalledFilesNeedRepair. Whatever fails, the installed state and
// every committed build stay as they were: a new build becomes current only once it is whole
// and durable, by an atomic replacement of "installed.json".
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "config/config.h"
#include "release/environment.h"
#include "release/manifest.h"
#include "update/action.h"
#include "update/phase.h"
#include "update/product.h"
#include "update/state.h"

namespace talmora::update {

struct Event {
  update::Phase Phase = update::Phase::kChecking;
  std::string Version{};     // "available" only
  int64_t DownloadSize = 0;  // "available" only
  bool UpdateAvailable = false;
  // "available" only: bytes of this build that an unfinished earlier attempt left on disk (the
  // files of an unfinished build as they stand, or a partial archive), found without hashing.
  int64_t KeptBytes = 0;
  // "available" of a check that finds an update only: the bytes installing it will download,
  // after what is on disk (see FetchSize in update/install.h); -1 when not told.
  int64_t FetchSize = -1;

  bool operator==(const Event&) const = default;
};

// What one operation reports to whoever started it, each on the task that runs the operation;
// any may be unset. Notify: the messages for the user (and the log). Progress: bytes done of the
// total while downloading. Observe: the phases.
struct Listener {
  std::function<void(const std::string&)> Notify;
  std::function<void(int64_t done, int64_t total)> Progress;
  std::function<void(const Event&)> Observe;
};

// Recognisable through any wrapping: an installed file is missing, changed or of the wrong size.
extern const Error kInstalledFilesNeedRepair;

struct Engine {
  release::Environment Environment = release::Environment::kProd;  // the game's; not the launcher's
  update::Product Product = update::Product::kGame;
  config::Config Config;
  // The player's download limit (Preferences' DownloadLimit), bytes per second, 0 off. Shared by
  // the engine's copies and read before every piece a download receives, so that a new choice
  // holds at once for a transfer under way; Config's MaxDownloadRate still caps it.
  std::shared_ptr<std::atomic<int64_t>> DownloadLimit = std::make_shared<std::atomic<int64_t>>(0);

  // The saved environment setting (kProd when none is saved). Errors: "environment setting
  // exceeds limit", "cannot read environment setting: ...", the name's refusal.
  Status LoadEnvironment();
  // Saves `environment` as the setting, under the installation lock; "close the game before
  // changing environments" while that is held.
  Status SelectEnvironment(release::Environment environment);
  // Sets DownloadLimit from "settings.json": off when the file or the field is missing or the file
  // cannot be read (LoadEnvironment reports that). Gives the one line for the log when the file
  // holds a limit that is not offered, which is ignored; "" otherwise.
  std::string LoadDownloadLimit();
  // Sets DownloadLimit to `limit` (0 or one of kDownloadLimits) and saves it, the saved
  // environment kept; under the installation lock, the one an operation of this process holds
  // (the download it slows) or taken for the write: "another launcher operation or launched
  // game is running" when another process holds it, the limit then holding for this run only.
  // Errors: "download limit %d is not offered", the setting's read and write errors.
  Status SaveDownloadLimit(int64_t limit);
  // The current installed version, or "" when the installed state cannot be read.
  std::string InstalledVersion() const;

  // One action; `args` go to the game ("play" only). A requested text that names no action
  // fails with "unknown action %q", once the installation lock is taken.
  Status Run(const Context& context, const RequestedAction& action,
             const std::vector<std::string>& args, const Listener& listener = {}) const;

  // Where this engine's installed state lives, and that state, validated.
  std::string statePath() const;
  Result<State> readState() const;
};

// Where the installed state of a product and environment lives; the launcher product keeps one
// state whatever the environment.
std::string StatePathFor(const std::string& install_dir, Product product,
                         release::Environment environment);
// That state, validated: its manifest, its environment (the game's), platform and folder.
Result<State> ReadStateFor(const std::string& install_dir, Product product,
                           release::Environment environment);

// The build key: SHA-256 of the canonical text of platform, entry and files.
std::string buildKey(const release::Manifest& manifest);

// A name that may name a build directory: safe, no "/", beginning with "build-".
bool validDirectory(const std::string& name);

}  // namespace talmora::update
