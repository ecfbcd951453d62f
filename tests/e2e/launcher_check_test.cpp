// The real launcher, headless, against a real signed repository on a loopback server.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>

#include "base/sha256.h"
#include "e2e/launcher_under_test.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/host_platform.h"
#include "release/manifest.h"
#include "support/game_build.h"
#include "support/launcher_config.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "support/tuf_repo.h"
#include "update/state.h"

namespace talmora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Compared with the whole standard error, so it holds the final newline too.
const std::string kLockMessage = "another launcher operation or launched game is running\n";

// Gives a test its own signed repository and launcher home inside one temporary directory. A test
// publishes a release, calls Serve to write the configuration, then runs the launcher and compares
// its output and the files it leaves.
class LauncherCheck : public ::testing::Test {
 protected:
  // Both directories must exist first: the repository is initialized in one, and Serve writes
  // launcher.json into the other.
  void SetUp() override {
    fs::create_directories(repo_.directory());
    fs::create_directories(home_);
    repo_.Apply(R"([{"op":"init"}])");
  }

  // May be called again within a test: the new server replaces the old one, and launcher.json is
  // rewritten to the new address. Publishing may come before or after it, since the server hands
  // out what the repository directory holds at the time of the request.
  void Serve(std::optional<testing::TestServer::Tls> tls = std::nullopt) {
    server_ = std::make_unique<testing::TestServer>(repo_.directory(), tls);
    testing::WriteLauncherConfig(home_ + "/launcher.json", server_->url(), repo_.trusted_root());
  }

  // Publishes `manifest_text` as the manifest target `target` and a small archive for it.
  void Publish(const std::string& target, const std::string& manifest_text,
               const std::string& archive_extra = "") {
    std::string file = dir_ / "manifest.json";
    testing::WriteFile(file, manifest_text);
    // The archive target must carry the name the manifest gives. Text that does not decode still
    // gets published, with game/none.zip as its archive.
    auto manifest = release::DecodeManifest(manifest_text);
    std::string archive = manifest ? manifest->Archive : "game/none.zip";
    // `archive_extra` is spliced into the archive's JSON object straight after its content, so it
    // must start with a comma: `,"length":0` gives {"op":"target",...,"content":"zip","length":0}.
    // The final publish operation belongs to the same batch as the two targets.
    repo_.Apply(R"([{"op":"target","path":")" + target + R"(","file":")" + file + R"("},)" +
                R"({"op":"target","path":")" + archive + R"(","content":"zip")" + archive_extra +
                R"(},{"op":"publish"}])");
  }
  // `environment` chooses the target name alone; the manifest's own environment and platform are
  // not compared with it. The mismatch tests rely on this to sign a build under the wrong name.
  void PublishGame(const release::Manifest& manifest, const std::string& environment = "prod") {
    Publish(testing::GameManifestTarget(environment), release::EncodeManifest(manifest));
  }

  testing::ProcessResult Launcher(std::vector<std::string> args,
                                  testing::ProcessOptions options = {}) {
    return testing::RunLauncher(kLauncher, home_, std::move(args), std::move(options));
  }
  // Must agree with the install_dir of the configuration, "game" relative to the launcher's home.
  std::string Install() const { return home_ + "/game"; }

  // Declared first because repo_ and home_ are initialized from it; members are destroyed in
  // reverse order, so the directory also outlives the server and the repository.
  testing::TempDir dir_;
  testing::TufRepo repo_{dir_ / "repo"};
  std::string home_ = dir_ / "home";
  // Null until Serve runs, so overrides can be set only after that call.
  std::unique_ptr<testing::TestServer> server_;
};

TEST_F(LauncherCheck, PrintsAndLogsItsLinesOverHttpAndHttps) {
  PublishGame(testing::OneFileGameManifest(""));
  // Both rounds share one home, so the second run appends to the log of the first.
  for (bool https : {false, true}) {
    testing::ProcessOptions options;
    if (https) {
      auto certificates = testing::MakeTestCertificates(dir_.path());
      Serve(certificates.server);
      // The server's certificate is signed by a test authority that the system does not know; this
      // variable makes the launcher's TLS library accept it.
      options.set_env["SSL_CERT_FILE"] = certificates.ca;
    } else {
      Serve();
    }
    auto result = Launcher({"-action", "check"}, options);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out,
              "Checking signed release metadata...\nAvailable: 1.0.0 (" + kPlatform + ")\n");
    EXPECT_EQ(result.err, "");
  }
  std::string log = platform::ReadFile(Install() + "/launcher.log").value();
  // A log line is a date and time followed by the message; the group captures the message without
  // its stamp.
  std::regex line(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} (.*))");
  std::vector<std::string> messages;
  std::istringstream lines(log);
  for (std::string text; std::getline(lines, text);) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(text, match, line)) << text;
    messages.push_back(match[1]);
  }
  // Two runs of two lines each: the log gets the same lines as standard output and is not
  // truncated between runs.
  EXPECT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages.back(), "Available: 1.0.0 (" + kPlatform + ")");
  EXPECT_FALSE(fs::exists(Install() + "/settings.json"));
}

TEST_F(LauncherCheck, EveryActionReportsTheLockAndCheckCreatesNothingElse) {
  PublishGame(testing::OneFileGameManifest("prod"));
  Serve();
  fs::create_directories(Install());
  // The test process itself holds the lock, standing in for another launcher or a running game.
  auto held = platform::OpenLockFile(Install() + "/launcher.lock");
  ASSERT_TRUE(held && platform::Lock(*held));
  // "dance" is no action, yet it reports the lock as well: the lock is taken before the action's
  // name is examined.
  for (std::string action : {"check", "install", "repair", "play", "dance"}) {
    auto result = Launcher({"-action", action});
    EXPECT_EQ(result.exit_code, 1) << action;
    EXPECT_EQ(result.err, kLockMessage) << action;
  }
  // Plain files such as the lock may be there, but no folder. This has to be looked at before the
  // lock is released, because later runs are free to create some.
  for (const auto& entry : fs::directory_iterator(Install())) {
    EXPECT_FALSE(entry.is_directory()) << entry.path();
  }
  // With the lock free, the same unknown action gets as far as its own error.
  held->Reset();
  auto unknown = Launcher({"-action", "dance"});
  EXPECT_EQ(unknown.err, "unknown action \"dance\"\n");
}

TEST_F(LauncherCheck, ManifestLimitIsCheckedBeforeFetching) {
  std::string text = release::EncodeManifest(testing::OneFileGameManifest("prod"));
  // Pads to exactly 4 MiB (4 * 1024 * 1024 = 4,194,304 bytes). Trailing spaces are valid JSON
  // whitespace, so the manifest means the same.
  text.append(4'194'304 - text.size(), ' ');
  PublishGame(*release::DecodeManifest(text));
  // Re-publish the exact padded bytes, which the launcher must accept.
  Publish("game/" + kPlatform + ".json", text);
  Serve();
  auto exact = Launcher({"-action", "check"});
  EXPECT_EQ(exact.exit_code, 0) << exact.err;

  // One byte over the limit, 4,194,305.
  text.push_back(' ');
  Publish("game/" + kPlatform + ".json", text);
  bool fetched = false;
  // Targets are served under their SHA-256 followed by the file name, so the override must hash
  // the very bytes just published.
  server_->Override("/targets/game/" + Sha256Hex(text) + "." + kPlatform + ".json",
                    [&](const httplib::Request&, httplib::Response& res) {
                      fetched = true;
                      res.status = 404;
                    });
  auto over = Launcher({"-action", "check"});
  EXPECT_EQ(over.exit_code, 1);
  EXPECT_EQ(over.err, "manifest exceeds limit\n");
  // The length in the signed metadata is enough to refuse the manifest; its bytes are never
  // requested.
  EXPECT_FALSE(fetched);
}

TEST_F(LauncherCheck, SignedArchiveLimits) {
  Serve();
  // `extra` overrides what the repository signs about the archive, and an empty `error` means the
  // check must succeed. The upper bound is 4 GiB inclusive: 4294967296 passes and 4294967297
  // fails. A length of zero and a target with no SHA-256 are refused too. The accepted case passes
  // although the archive really holds three bytes, because a check does not download it.
  struct Case {
    std::string extra, error;
  } cases[] = {
      {R"(,"length":0)", "invalid signed archive size or SHA-256\n"},
      {R"(,"length":4294967297)", "invalid signed archive size or SHA-256\n"},
      {R"(,"hashes":{"sha512":")" + std::string(128, 'a') + R"("})",
       "invalid signed archive size or SHA-256\n"},
      {R"(,"length":4294967296)", ""},
  };
  for (const auto& c : cases) {
    Publish("game/" + kPlatform + ".json",
            release::EncodeManifest(testing::OneFileGameManifest("prod")), c.extra);
    auto result = Launcher({"-action", "check"});
    EXPECT_EQ(result.err, c.error) << c.extra;
    EXPECT_EQ(result.exit_code, c.error.empty() ? 0 : 1);
  }
}

TEST_F(LauncherCheck, PlatformAndEnvironmentMismatches) {
  Serve();
  auto foreign = testing::OneFileGameManifest("prod");
  // Picks whichever platform this build is not, so the test works on both.
  foreign.Platform = kPlatform == "linux-amd64" ? "windows-amd64" : "linux-amd64";
  PublishGame(foreign);
  EXPECT_EQ(Launcher({"-action", "check"}).err, "release platform mismatch\n");

  PublishGame(testing::OneFileGameManifest("qa"));  // a qa build published under the prod name
  EXPECT_EQ(Launcher({"-action", "check"}).err, "release environment mismatch\n");

  PublishGame(testing::OneFileGameManifest(""), "qa");  // no environment: prod only
  EXPECT_EQ(Launcher({"-env", "qa", "-action", "check"}).err, "release environment mismatch\n");

  PublishGame(testing::OneFileGameManifest("qa", "2.0.0-qa"), "qa");
  auto qa = Launcher({"-env", "qa", "-action", "check"});
  EXPECT_EQ(qa.exit_code, 0) << qa.err;
  EXPECT_NE(qa.out.find("Available: 2.0.0-qa"), std::string::npos);
  EXPECT_FALSE(fs::exists(Install() + "/settings.json")) << "-env is for this run only";
  // The saved environment takes effect when -env is absent, so the next check finds the qa build.
  testing::WriteFile(Install() + "/settings.json", R"({"environment":"qa"})");
  EXPECT_NE(Launcher({"-action", "check"}).out.find("2.0.0-qa"), std::string::npos);
}

TEST_F(LauncherCheck, UnreadableInstalledStateStopsTheCheck) {
  PublishGame(testing::OneFileGameManifest("prod"));
  PublishGame(testing::OneFileGameManifest("qa"), "qa");
  Serve();
  fs::create_directories(Install() + "/environments/qa");
  update::State prod{{"build-1", testing::OneFileGameManifest("prod")}, std::nullopt};
  // A prod state placed where qa keeps its own: environments other than prod have their state
  // under environments/, while prod's lies directly in the installation folder.
  testing::WriteFile(Install() + "/environments/qa/installed.json", update::EncodeState(prod));
  EXPECT_EQ(Launcher({"-env", "qa", "-action", "check"}).err,
            "installed state cannot be read: installed environment mismatch\n");
  // JSON cut off after a key. Only the start of the message is compared below, as the rest is the
  // parser's detail.
  testing::WriteFile(Install() + "/installed.json", "{\"current\":");
  auto damaged = Launcher({"-action", "check"});
  EXPECT_EQ(damaged.exit_code, 1);
  EXPECT_TRUE(damaged.err.starts_with("installed state cannot be read: invalid JSON"))
      << damaged.err;
}

TEST_F(LauncherCheck, InstallOfACurrentBuildVerifiesItsFiles) {
  PublishGame(testing::OneFileGameManifest("prod"));
  Serve();
  fs::create_directories(Install() + "/releases/build-1");
  // Folder, file name and content must match the state written below and the file its manifest
  // lists, or the first install would start a repair instead of reporting the build up to date.
  testing::WriteFile(Install() + "/releases/build-1/talmora", "game");
  update::State current{{"build-1", testing::OneFileGameManifest("prod")}, std::nullopt};
  testing::WriteFile(Install() + "/installed.json", update::EncodeState(current));
  auto intact = Launcher({"-action", "install"});
  EXPECT_EQ(intact.exit_code, 0) << intact.err;
  EXPECT_EQ(intact.out, "Checking signed release metadata...\nUp to date: 1.0.0\n");

  fs::remove(Install() + "/releases/build-1/talmora");
  // The repair then reads the published archive, which here is no ZIP at all: refused from its
  // tail, before anything else is fetched.
  auto damaged = Launcher({"-action", "install"});
  EXPECT_EQ(damaged.exit_code, 1);
  EXPECT_EQ(damaged.out, "Checking signed release metadata...\nInstalled files need repair...\n");
  EXPECT_EQ(damaged.err, "unreadable ZIP archive: no end record\n");
}

TEST_F(LauncherCheck, RedirectsMustStayOnHttps) {
  PublishGame(testing::OneFileGameManifest("prod"));
  auto certificates = testing::MakeTestCertificates(dir_.path());
  Serve(certificates.server);
  // Serves the same repository with the same certificate, so metadata fetched through the redirect
  // verifies as if it came from the first server.
  testing::TestServer mirror(repo_.directory(), certificates.server);
  testing::ProcessOptions options;
  options.set_env["SSL_CERT_FILE"] = certificates.ca;
  // Without allow_local_http, as a production configuration has it.
  testing::WriteFile(home_ + "/launcher.json",
                     R"({"metadata_url":")" + server_->url() + R"(/metadata","targets_url":")" +
                         server_->url() + R"(/targets","trusted_root":")" + repo_.trusted_root() +
                         R"(","install_dir":"game"})");
  const std::string mirror_host = "https://localhost:" + std::to_string(mirror.port());
  server_->Override("/metadata/timestamp.json",
                    [&](const httplib::Request&, httplib::Response& res) {
                      // The redirect leads to another port and carries a query, and both must
                      // survive for the mirror to count the request.
                      res.set_redirect(mirror_host + "/metadata/timestamp.json?token=abc");
                    });
  auto followed = Launcher({"-action", "check"}, options);
  EXPECT_EQ(followed.exit_code, 0) << followed.err;
  EXPECT_EQ(mirror.requests("/metadata/timestamp.json"), 1);

  testing::TestServer plain(repo_.directory());
  // Replaces the earlier override of this path, now leading from HTTPS to plain HTTP.
  server_->Override("/metadata/timestamp.json",
                    [&](const httplib::Request&, httplib::Response& res) {
                      res.set_redirect(plain.url() + "/metadata/timestamp.json");
                    });
  auto refused = Launcher({"-action", "check"}, options);
  EXPECT_EQ(refused.exit_code, 1);
  // The error names the address redirected to, not the one first asked for.
  EXPECT_TRUE(refused.err.starts_with("release verification: Get \"" + plain.url())) << refused.err;
  EXPECT_TRUE(refused.err.ends_with(
      ": repository requires HTTPS (HTTP loopback needs allow_local_http)\n"));
  // The refusal comes before a request is sent, so the plain server sees none.
  EXPECT_EQ(plain.requests(), 0);
}

TEST_F(LauncherCheck, LyingRepositoryChangesNothing) {
  PublishGame(testing::OneFileGameManifest("prod"));
  Serve();
  // A good check first, so that there is stored metadata to compare with.
  ASSERT_EQ(Launcher({"-action", "check"}).exit_code, 0);
  auto before = platform::ReadFile(Install() + "/metadata/timestamp.json").value();
  // Signs a timestamp that has already expired; the signatures are valid, and the expiry alone
  // must stop the check.
  repo_.Apply(R"([{"op":"publish","expires":{"timestamp":-1}}])");
  auto expired = Launcher({"-action", "check"});
  EXPECT_EQ(expired.exit_code, 1);
  EXPECT_EQ(expired.err, "release verification: timestamp.json is expired\n");
  // The rejected timestamp must not overwrite the stored one, not even by a byte.
  EXPECT_EQ(platform::ReadFile(Install() + "/metadata/timestamp.json").value(), before);
}

TEST_F(LauncherCheck, InterruptCancelsAStalledCheck) {
  PublishGame(testing::OneFileGameManifest("prod"));
  Serve();
  // Atomic because the server's thread sets it while the test polls it through interrupt_when.
  std::atomic<bool> asked{false};
  server_->Override("/metadata/timestamp.json",
                    [&asked](const httplib::Request&, httplib::Response& res) {
                      // Set before the sleep, so the interrupt arrives while the answer is still
                      // pending.
                      asked = true;
                      std::this_thread::sleep_for(3s);
                      res.status = 503;
                    });
  testing::ProcessOptions options;
  // Ctrl+C while the launcher waits on the stalled answer.
  options.interrupt_when = [&asked] { return asked.load(); };
  // Had the launcher waited for the server, it would report the 503 instead.
  auto result = Launcher({"-action", "check"}, options);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("context canceled"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace talmora
