// A download that stops making progress ends with an error that says so, keeps what arrived,
// and the next install resumes from there.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e/launcher_install_fixture.h"

namespace talmora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using LauncherStall = LauncherInstall;

// An install that ended on the stall rule of a one-second window, with its error.
void ExpectStalled(const testing::ProcessResult& stalled) {
  EXPECT_EQ(stalled.exit_code, 1);
  EXPECT_TRUE(stalled.err.starts_with("download stalled; the next attempt resumes it: Get \""))
      << stalled.err;
  EXPECT_TRUE(stalled.err.ends_with(": transfer stalled: fewer than 1024 bytes in 1 s\n"))
      << stalled.err;
}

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
  server_->Override("/targets/game/builds/" + digest + ".talmora-1.0.0.zip",
                    [&](const httplib::Request& req, httplib::Response& res) {
                      ranges += req.get_header_value("Range") + ";";
                      if (answers++ > 0) {  // the server library answers the range itself
                        res.set_content(archive, "application/zip");
                        return;
                      }
                      res.set_content_provider(archive.size(), "application/zip",
                                               [&](size_t offset, size_t, httplib::DataSink& sink) {
                                                 if (offset >= kHead + 20) return false;
                                                 if (offset >= kHead)
                                                   std::this_thread::sleep_for(200ms);
                                                 size_t count = offset < kHead ? kHead : 1;
                                                 return sink.write(archive.data() + offset, count);
                                               });
                    });

  auto stalled = Launcher({"-action", "install"});
  ExpectStalled(stalled);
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

TEST_F(LauncherStall, AStalledRangeEndsAndTheNextInstallKeepsWhatVerified) {
  std::string level(600'000, '\0');
  std::mt19937 noise(3);  // incompressible, so the archive is larger than the tail read
  for (char& c : level) c = static_cast<char>(noise());
  auto manifest = Publish("prod", "1.0.0", level);
  const std::string archive = platform::ReadFile(dir_ / "build-1.0.0.zip").value();
  const std::string digest = Sha256Hex(archive);
  const std::string config = platform::ReadFile(home_ + "/launcher.json").value();
  testing::WriteFile(home_ + "/launcher.json", "{\"stall_seconds\":1," + config.substr(1));

  // The first answer that starts at the archive's first byte sends everything up to the middle
  // of the level (the game before it arrives whole), then one byte every 200 ms; every other
  // answer is honest (the server library cuts out the range).
  const size_t kHead = archive.size() - 300'000;
  std::atomic<bool> trickled{false};
  std::vector<std::string> ranges;
  server_->Override(
      "/targets/game/builds/" + digest + ".talmora-1.0.0.zip",
      [&](const httplib::Request& req, httplib::Response& res) {
        ranges.push_back(req.get_header_value("Range"));
        if (!ranges.back().starts_with("bytes=0-") || trickled.exchange(true)) {
          res.set_content(archive, "application/zip");
          return;
        }
        const_cast<httplib::Request&>(req).ranges.clear();  // answered here
        res.status = 206;
        const size_t end = std::stoul(ranges.back().substr(ranges.back().find('-') + 1));
        res.set_header("Content-Range",
                       "bytes 0-" + std::to_string(end) + "/" + std::to_string(archive.size()));
        res.set_content_provider(
            end + 1, "application/zip", [&](size_t offset, size_t, httplib::DataSink& sink) {
              if (offset >= kHead + 20) return false;
              if (offset >= kHead) std::this_thread::sleep_for(200ms);
              return sink.write(archive.data() + offset, offset < kHead ? kHead : 1);
            });
      });

  auto stalled = Launcher({"-action", "install"});
  ExpectStalled(stalled);
  ASSERT_TRUE(trickled) << "the install never asked for the archive's start";
  EXPECT_TRUE(BuildDirectories().empty());

  const size_t asked_before = ranges.size();
  auto resumed = Launcher({"-action", "install"});
  ASSERT_EQ(resumed.exit_code, 0) << resumed.err;
  EXPECT_EQ(State().Current.Manifest, manifest);
  ASSERT_GT(ranges.size(), asked_before);
  for (size_t i = asked_before; i < ranges.size(); ++i) {
    EXPECT_FALSE(ranges[i].starts_with("bytes=0-"))
        << "the verified game was fetched again: " << ranges[i];
  }
}

}  // namespace
}  // namespace talmora
