// The publisher's commands, one function each, as talmora-publish runs them once it has read its
// command line. `dir` is the published repository; `keys` the directory of the private signing
// keys, empty for the default "DIR.keys" beside it (repository.h). The errors are those of the
// steps: the manifest's rules, the listing and packing of the build (pack.h), the repository's.
// A build folder that holds the key directory is never packed ("the key directory KEYS must not
// be inside the build folder SOURCE").
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "release/environment.h"

namespace talmora::publish {

// The key directory a command uses: `keys`, or DIR.keys when that is empty.
Result<std::string> KeyDirFor(const std::string& dir, const std::string& keys);

struct InitResult {
  std::string trusted_root;  // the root file to provision into launchers
  std::string key_dir;
};
// A new repository with fresh keys.
Result<InitResult> Init(const std::string& dir, const std::string& keys);

// A game build for one environment.
struct GameRelease {
  release::Environment environment = release::Environment::kProd;
  std::string version;
  int64_t sequence = 0;
  std::string entry;     // the entry executable, a path inside the build
  std::string platform;  // "linux-amd64" or "windows-amd64"; empty: this machine's
};
// Packs every file below `source` and publishes archive and manifest as the environment's
// current build.
Status AddGame(const std::string& dir, const std::string& keys, const GameRelease& game,
               const std::string& source);

// Whether `source` is a launcher build as the build lays out the one it ships: one with a
// bundle.json, its manifest.
bool IsShippedLauncher(const std::string& source);
// Publishes such a build as its bundle.json describes it: "bundle.json does not describe the
// files in SOURCE" when names, sizes or, once packed, digests differ. `version` and `sequence`
// are the command line's, empty when not given; given, each must read exactly as bundle.json's.
Status AddShippedLauncher(const std::string& dir, const std::string& keys,
                          const std::string& source, const std::string& version,
                          const std::string& sequence);
// Publishes every file below `source` as a launcher build.
Status AddLauncher(const std::string& dir, const std::string& keys, const std::string& source,
                   const std::string& version, int64_t sequence);

// Signs snapshot and timestamp again, valid for `expires_days`.
Status Refresh(const std::string& dir, const std::string& keys, int expires_days);

// New keys for `roles` (root, targets, snapshot, timestamp); gives the key directory, whose
// "retired" folder keeps the replaced keys.
Result<std::string> Rotate(const std::string& dir, const std::string& keys,
                           const std::vector<std::string>& roles);

// The error of Serve when it cannot listen on the port.
extern const Error kCannotServe;
// Serves what a client reads of the repository (metadata and targets, never keys or anything
// else kept in DIR) on 127.0.0.1:`port` until the process ends; `ready` gets the port. Refuses a
// repository with its keys inside (repository.h).
Status Serve(const std::string& dir, int port, const std::function<void(int)>& ready);

}  // namespace talmora::publish
