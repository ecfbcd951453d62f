// A bootstrap home for supervisor tests, with launcher builds made of the stand-in launcher:
// the shipped one in "app" and staged ones in ".launcher/releases" named by installed.json.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/sha256.h"
#include "platform/files.h"
#include "platform/host_platform.h"
#include "release/manifest.h"
#include "selfupdate/launcher_candidates.h"
#include "support/temp_dir.h"
#include "update/state.h"

namespace talmora::testing {

// A display that no X server serves: enough for the supervisor to start a desktop launcher
// child, while no window and no message box can open.
inline constexpr const char* kUnservedDisplay = ":9173";

class LauncherHome {
 public:
  // `home`: an existing directory to use, for example one holding a copy of bootstrap.
  explicit LauncherHome(const std::string& home = "") : home_(home.empty() ? dir_ / "home" : home) {
    std::filesystem::create_directories(home_ + "/.launcher/releases");
  }

  const std::string& home() const { return home_; }
  std::string state(const std::string& name) const { return home_ + "/.launcher/" + name; }

  // A launcher build of the stand-in in `directory`; `conf` adds to or overrides what it does.
  selfupdate::LauncherCandidate MakeBuild(const std::string& directory, const std::string& version,
                                          int64_t sequence,
                                          std::map<std::string, std::string> conf = {}) const {
    std::filesystem::create_directories(directory);
    release::Manifest m;
    m.Schema = 1;
    m.Version = version;
    m.Sequence = sequence;
    m.Platform = std::string(platform::kHostPlatform);
    m.Entry = release::LauncherEntry(m.Platform);
    m.Archive = "launcher/talmora-launcher-" + version + ".zip";
    const std::string entry = directory + "/" + m.Entry;
    std::filesystem::copy_file(TALMORA_STAND_IN_LAUNCHER, entry,
                               std::filesystem::copy_options::overwrite_existing);
    const std::string notices = "notices of " + version;
    WriteFile(directory + "/UI-NOTICES.txt", notices);
    const std::string binary = platform::ReadFile(entry).value();
    m.Files = {{m.Entry, {static_cast<int64_t>(binary.size()), Sha256Hex(binary)}},
               {"UI-NOTICES.txt", {static_cast<int64_t>(notices.size()), Sha256Hex(notices)}}};
    conf.try_emplace("version", version);
    conf.try_emplace("sequence", std::to_string(sequence));
    conf.try_emplace("health", "correct");
    std::string text;
    for (const auto& [key, value] : conf) text += key + "=" + value + "\n";
    WriteFile(directory + "/stand-in.conf", text);
    return {directory, m};
  }

  // The shipped build; gives the digest of its bundle.json, the supervisor's expected digest.
  std::string Ship(const std::string& version, int64_t sequence,
                   std::map<std::string, std::string> conf = {}) {
    shipped_ = MakeBuild(home_ + "/app", version, sequence, std::move(conf));
    const std::string bundle = release::EncodeManifest(shipped_.Manifest, 2);
    WriteFile(home_ + "/app/bundle.json", bundle);
    return Sha256Hex(bundle);
  }
  const selfupdate::LauncherCandidate& shipped() const { return shipped_; }

  // A staged build "build-NAME"; `current` and `previous` of installed.json are set by Stage.
  selfupdate::LauncherCandidate Staged(const std::string& name, const std::string& version,
                                       int64_t sequence,
                                       std::map<std::string, std::string> conf = {}) {
    return MakeBuild(state("releases/build-" + name), version, sequence, std::move(conf));
  }
  void Stage(const selfupdate::LauncherCandidate& current,
             const std::optional<selfupdate::LauncherCandidate>& previous = std::nullopt) const {
    auto entry = [](const selfupdate::LauncherCandidate& c) {
      return update::InstalledState{std::filesystem::path(c.Directory).filename(), c.Manifest};
    };
    update::State value{entry(current), std::nullopt};
    if (previous) value.Previous = entry(*previous);
    WriteFile(state("installed.json"), update::EncodeState(value));
  }

  // The build directory names of the starts so far, in order.
  std::vector<std::string> Starts() const {
    std::vector<std::string> names;
    std::ifstream in(home_ + "/starts.log");
    for (std::string line; std::getline(in, line);) names.push_back(line.substr(0, line.find(' ')));
    return names;
  }
  std::string Record(const std::string& name) const {
    return platform::ReadFile(state(name)).value_or("<none>");
  }

 private:
  TempDir dir_;
  std::string home_;
  selfupdate::LauncherCandidate shipped_;
};

}  // namespace talmora::testing
