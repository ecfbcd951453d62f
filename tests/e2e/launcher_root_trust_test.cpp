// The launcher keeps the root it has learned: a root key that the publisher rotated away can
// never again get a build installed.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/launcher_install_fixture.h"

namespace talmora {
namespace {

namespace fs = std::filesystem;

using LauncherRootTrust = LauncherInstall;

TEST_F(LauncherRootTrust, AForgedRootSignedWithARotatedAwayKeyInstallsNothing) {
  Publish("prod", "1.0.0", "level one");
  ASSERT_EQ(Launcher({"-action", "install"}).exit_code, 0);

  // The version 1 root key leaks; the publisher rotates every key and the launcher sees it.
  repo_.Apply(R"([{"op":"key","name":"root2"},{"op":"key","name":"timestamp2"},
                  {"op":"key","name":"snapshot2"},{"op":"key","name":"targets2"},
                  {"op":"root","roles":{"root":["root2"],"timestamp":["timestamp2"],
                                        "snapshot":["snapshot2"],"targets":["targets2"]}},
                  {"op":"publish"}])");
  auto checked = Launcher({"-action", "check"});
  ASSERT_EQ(checked.exit_code, 0) << checked.err;
  const std::string cached_root = Install() + "/metadata/root.json";
  ASSERT_EQ(platform::ReadFile(cached_root).value(),
            platform::ReadFile(repo_.metadata() + "/2.root.json").value());
  const fs::path honest = dir_ / "honest-repo";
  fs::copy(repo_.directory(), honest, fs::copy_options::recursive);

  // With only the leaked key, the attacker serves a different version 2 that hands every role
  // to a key of its own, and a build signed with it.
  repo_.Apply(R"([{"op":"key","name":"evil"},
                  {"op":"root","version":2,"signWith":["root1","evil"],
                   "roles":{"root":["evil"],"timestamp":["evil"],"snapshot":["evil"],
                            "targets":["evil"]}}])");
  Publish("prod", "6.6.6", "attacker code");
  const auto state_before = State();
  const auto builds_before = BuildDirectories();
  const std::string root_before = platform::ReadFile(cached_root).value();
  const int archives_before = server_->requests(".zip");

  auto attacked = Launcher({"-action", "install"});
  EXPECT_EQ(attacked.exit_code, 1);
  EXPECT_EQ(attacked.err, "release verification: timestamp was signed by 0/1 keys\n");
  EXPECT_EQ(attacked.out.find("6.6.6"), std::string::npos) << attacked.out;
  EXPECT_EQ(server_->requests(".zip"), archives_before) << "nothing downloaded";
  EXPECT_EQ(State(), state_before);
  EXPECT_EQ(BuildDirectories(), builds_before);
  EXPECT_EQ(platform::ReadFile(cached_root).value(), root_before);

  // The honest repository is back: the launcher carries on from the root it learned.
  fs::remove_all(repo_.directory());
  fs::copy(honest, repo_.directory(), fs::copy_options::recursive);
  auto later = Launcher({"-action", "check"});
  EXPECT_EQ(later.exit_code, 0) << later.err;
  EXPECT_EQ(later.out,
            "Checking signed release metadata...\nAvailable: 1.0.0 (" + kPlatform + ")\n");
}

}  // namespace
}  // namespace talmora
