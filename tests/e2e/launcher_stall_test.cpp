// A download that stops making progress ends with an error that says so, keeps what arrived,
// and the next install resumes from there.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "e2e/launcher_install_fixture.h"

namespace talmora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using LauncherStall = LauncherInstall;

TEST_F(LauncherStall, AStalledDownloadEndsAndTheNextInstallResumes) {
  auto manifest = Publish("prod", "1.0.0", std::string(50'000, 'L'));
  UseArchiveTransfer();
  const std::string archive = platform::ReadFile(dir_ / "build-1.0.0.zip").value();
  const std::string digest = Sha256Hex(archive);
  const std::string config = platform::ReadFile(home_ + "/launcher.json").value();
  testing::WriteFile(home_ + "/launcher.json", "{\"stall_seconds\":1," + config.substr(1));

  // The first answer sends 4,000 bytes, then one byte every 200 ms; later ones are honest.
  constexpr size_t kHead = 4'000;
  std::atomic<int> answers{0};
  std::string ranges;
  server_->Override(
      "/targets/game/builds/" + digest + ".talmora-1.0.0.zip",
      [&](const httplib::Request& req, httplib::Response& res) {
        ranges += req.get_header_value("Range") + ";";
        if (answers++ > 0) {  // the server library answers the range itself
          res.set_content(archive, "application/zip");
          return;
        }
        res.set_content_provider(archive.size(), "application/zip",
                                 [&](size_t offset, size_t, httplib::DataSink& sink) {
                                   if (offset >= kHead + 20) return false;
                                   if (offset >= kHead) std::this_thread::sleep_for(200ms);
                                   size_t count = offset < kHead ? kHead : 1;
                                   return sink.write(archive.data() + offset, count);
                                 });
      });

  auto stalled = Launcher({"-action", "install"});
  EXPECT_EQ(stalled.exit_code, 1);
  EXPECT_TRUE(stalled.err.starts_with("download stalled; the next attempt resumes it: Get \""))
      << stalled.err;
  EXPECT_TRUE(stalled.err.ends_with(": transfer stalled: fewer than 1024 bytes in 1 s\n"))
      << stalled.err;
  const std::string partial = Install() + "/downloads/" + digest + ".zip";
  const auto kept = fs::file_size(partial);
  EXPECT_GE(kept, kHead);
  EXPECT_LT(kept, archive.size());
  EXPECT_TRUE(BuildDirectories().empty());

  auto resumed = Launcher({"-action", "install"});
  ASSERT_EQ(resumed.exit_code, 0) << resumed.err;
  EXPECT_EQ(ranges, ";bytes=" + std::to_string(kept) + "-;");
  EXPECT_EQ(State().Current.Manifest, manifest);
}

}  // namespace
}  // namespace talmora
