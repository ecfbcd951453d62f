// The launcher fetches only what a build needs: from the archive by range, or from the builds
// already on disk. Bytes are counted at the server.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>
#include <map>
#include <regex>
#include <thread>

#include "archive/zip_directory.h"
#include "base/sha256.h"
#include "e2e/hostile_archives.h"
#include "e2e/launcher_install_fixture.h"
#include "support/noise.h"
#include "support/range_file_server.h"
#include "transfer/range_fetch.h"
#include "tuf/updater.h"
#include "update/verify.h"

namespace talmora {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kSmall = 64 * 1024;
// What a fetch may cost beyond its entries and the tail: a few local headers.
constexpr int64_t kOverhead = 4096;

class LauncherTransfer : public LauncherInstall {
 protected:
  void SetUp() override {
    LauncherInstall::SetUp();
    Serve({});
  }
  void Serve(testing::RangeServerOptions options, const std::string& extra = "") {
    range_server_ = std::make_unique<testing::RangeFileServer>(repo_.directory(), options);
    testing::WriteLauncherConfig(home_ + "/launcher.json", range_server_->url(),
                                 repo_.trusted_root(), extra);
  }

  // Publishes the fake game with `data` (path -> content) for `environment`; entries in `stored`
  // are stored, the rest deflated. The archive is kept as archive_.
  release::Manifest PublishBuild(const std::string& version,
                                 const std::map<std::string, std::string>& data,
                                 const std::set<std::string>& stored = {},
                                 const std::string& environment = "prod") {
    testing::GameBuildContent content;
    content.game = kGame;
    content.target_platform = kPlatform;
    content.data = data;
    content.stored = stored;
    auto build = testing::MakeGameBuild(dir_.path(), version, content);
    archive_ = build.archive_file;
    if (!mutation_.empty()) {
      auto mutated =
          testing::RunProcess("/usr/bin/env", {"python3", TALMORA_TEST_SUPPORT "/hostile-zip.py",
                                               archive_, archive_, mutation_, mutated_entry_});
      EXPECT_EQ(mutated.exit_code, 0) << mutated.err;
    }
    if (environment != "prod") build.manifest.Environment = environment;
    testing::PublishGameBuild(repo_, environment, build.manifest, archive_);
    return build.manifest;
  }
  std::string ArchiveTarget() { return Sha256Hex(platform::ReadFile(archive_).value()); }
  int64_t ArchiveBytes() { return range_server_->bytes(ArchiveTarget()); }
  // The published archive's entry for `name`, as the launcher maps it.
  archive::MappedEntry Entry(const release::Manifest& manifest, const std::string& name) {
    const std::string bytes = platform::ReadFile(archive_).value();
    const auto length = static_cast<int64_t>(bytes.size());
    auto end = archive::ReadZipEnd(bytes, length).value();
    auto entries =
        archive::ReadZipDirectory(
            std::string_view(bytes).substr(end.directory_offset, end.directory_size), end)
            .value();
    const auto mapped = archive::MapEntries(entries, end, manifest).value();
    for (const auto& entry : mapped) {
      if (entry.name == name) return entry;
    }
    ADD_FAILURE() << "no entry " << name;
    return {};
  }
  static std::map<std::string, std::string> Files(int count, size_t size) {
    std::map<std::string, std::string> files;
    for (int i = 0; i < count; ++i) {
      files[fmt::format("data/f{:02}.pak", i)] = testing::Noise(size);
    }
    return files;
  }
  std::string Unfinished(const release::Manifest& manifest) {
    return Install() + "/releases/unfinished-" + update::buildKey(manifest);
  }

  std::unique_ptr<testing::RangeFileServer> range_server_;
  std::string archive_;
  std::string mutation_, mutated_entry_;
};

TEST_F(LauncherTransfer, AnUpdateFetchesOnlyTheChangedFiles) {
  auto files = Files(20, kSmall);
  PublishBuild("1.0.0", files);
  auto first = Launcher({"-action", "install"});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_NE(first.out.find("Files fetched: 21, copied: 0, kept: 0\n"), std::string::npos)
      << first.out;
  const auto length = static_cast<int64_t>(fs::file_size(archive_));
  EXPECT_EQ(ArchiveBytes(), std::min(length, archive::kTailRead) + length)
      << "the tail, then one pass";

  files["data/f03.pak"] = testing::Noise(kSmall);
  files["data/f11.pak"] = testing::Noise(kSmall);
  auto second = PublishBuild("2.0.0", files);
  auto updated = Launcher({"-action", "install"});
  ASSERT_EQ(updated.exit_code, 0) << updated.err;
  EXPECT_NE(updated.out.find("Files fetched: 2, copied: 19, kept: 0\n"), std::string::npos)
      << updated.out;
  int64_t changed = 0;
  for (const char* name : {"data/f03.pak", "data/f11.pak"}) {
    auto entry = Entry(second, name);
    changed += entry.slot_end - entry.local_offset;
  }
  EXPECT_EQ(ArchiveBytes(),
            std::min<int64_t>(fs::file_size(archive_), archive::kTailRead) + changed);
  EXPECT_EQ(State().Current.Manifest, second);
  EXPECT_TRUE(BuildDirectories().size() == 2);
}

// An install that fails after its files are verified loses none of them: until the rename that
// names the build, the unfinished folder keeps them; from it on, the build's record finds them.
TEST_F(LauncherTransfer, AnInstallThatCannotFinishKeepsItsVerifiedFilesForTheNextRun) {
  struct Case {
    const char* environment;
    const char* blocker;  // a dangling link where the launcher must make a folder
    bool recorded;        // whether the build was named before the failure
    const char* next_run;
  } cases[] = {
      {"prod", "builds", false, "Files fetched: 0, copied: 0, kept: 7\n"},
      {"qa", "environments/qa", true, "Ready to play: 1.0.0 (reused installed build)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.environment);
    fs::remove_all(Install());
    auto manifest = PublishBuild("1.0.0", Files(6, kSmall), {}, c.environment);
    const std::string blocker = Install() + "/" + c.blocker;
    fs::create_directories(fs::path(blocker).parent_path());
    fs::create_symlink(dir_ / "nowhere", blocker);
    auto failed = Launcher({"-env", c.environment, "-action", "install"});
    ASSERT_EQ(failed.exit_code, 1) << failed.out;
    EXPECT_NE(failed.err.find(blocker), std::string::npos) << failed.err;
    EXPECT_FALSE(fs::exists(dir_ / "nowhere")) << "the link is never followed";
    EXPECT_EQ(BuildDirectories().size(), c.recorded ? 1u : 0u) << "no build that nothing names";
    EXPECT_EQ(fs::is_directory(Unfinished(manifest)), !c.recorded);

    fs::remove(blocker);
    const int64_t before = ArchiveBytes();
    auto installed = Launcher({"-env", c.environment, "-action", "install"});
    ASSERT_EQ(installed.exit_code, 0) << installed.err;
    EXPECT_NE(installed.out.find(c.next_run), std::string::npos) << installed.out;
    EXPECT_EQ(ArchiveBytes(), before) << "nothing fetched again";
    EXPECT_EQ(BuildDirectories().size(), 1u);
    EXPECT_FALSE(fs::exists(Unfinished(manifest)));
  }
}

TEST_F(LauncherTransfer, ARepairOfOneDamagedFileFetchesOnlyThatFile) {
  auto manifest = PublishBuild("1.0.0", Files(12, kSmall));
  ASSERT_EQ(Launcher({"-action", "install"}).exit_code, 0);
  const int64_t before = ArchiveBytes();
  const std::string damaged =
      Install() + "/releases/" + State().Current.Directory + "/data/f07.pak";
  fs::permissions(damaged, fs::perms::owner_write, fs::perm_options::add);
  testing::WriteFile(damaged, "damaged");

  auto repaired = Launcher({"-action", "repair"});
  ASSERT_EQ(repaired.exit_code, 0) << repaired.err;
  EXPECT_NE(repaired.out.find("Files fetched: 1, copied: 12, kept: 0\n"), std::string::npos)
      << repaired.out;
  auto entry = Entry(manifest, "data/f07.pak");
  EXPECT_EQ(ArchiveBytes() - before,
            std::min<int64_t>(fs::file_size(archive_), archive::kTailRead) + entry.slot_end -
                entry.local_offset);
  auto current = State().Current;
  EXPECT_EQ(platform::ReadFile(Install() + "/releases/" + current.Directory + "/data/f07.pak")
                .value()
                .size(),
            static_cast<size_t>(kSmall));
  EXPECT_TRUE(update::verify(Install() + "/releases", current));
}

TEST_F(LauncherTransfer, AServerWithoutRangeSupportOrTheArchiveSettingTakesTheWholeArchive) {
  Serve({.ranges = false});
  auto manifest = PublishBuild("1.0.0", Files(3, 1000));
  auto installed = Launcher({"-action", "install"});
  ASSERT_EQ(installed.exit_code, 0) << installed.err;
  EXPECT_NE(installed.out.find(
                "Fetching the whole archive: the server ignores range requests\nDownloading: "),
            std::string::npos)
      << installed.out;
  EXPECT_TRUE(fs::exists(Install() + "/downloads/" + ArchiveTarget() + ".zip"));
  EXPECT_EQ(State().Current.Manifest, manifest);

  // With the archive whole in "downloads", a repair unpacks it rather than copying the intact
  // files first and then unpacking them again.
  Serve({});
  const std::string damaged =
      Install() + "/releases/" + State().Current.Directory + "/data/f01.pak";
  fs::permissions(damaged, fs::perms::owner_write, fs::perm_options::add);
  testing::WriteFile(damaged, "damaged");
  auto repaired = Launcher({"-action", "repair"});
  ASSERT_EQ(repaired.exit_code, 0) << repaired.err;
  EXPECT_EQ(repaired.out.find("Files fetched"), std::string::npos) << repaired.out;
  EXPECT_EQ(ArchiveBytes(), 0) << "the archive on disk served the repair";
  for (const auto& entry : fs::directory_iterator(Install() + "/releases")) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("unfinished-")) << entry.path();
  }
  EXPECT_TRUE(update::verify(Install() + "/releases", State().Current));

  Serve({}, R"(,"transfer":"archive")");
  auto next = PublishBuild("2.0.0", Files(3, 1000));
  auto forced = Launcher({"-action", "install"});
  ASSERT_EQ(forced.exit_code, 0) << forced.err;
  EXPECT_EQ(forced.out.find("Files fetched"), std::string::npos) << forced.out;
  EXPECT_EQ(forced.out.find("Fetching the whole archive"), std::string::npos) << forced.out;
  EXPECT_TRUE(fs::exists(Install() + "/downloads/" + ArchiveTarget() + ".zip"));
  EXPECT_EQ(range_server_->ranges(ArchiveTarget()), std::vector<std::string>{""});
  EXPECT_EQ(State().Current.Manifest, next);
}

// Some caches answer a few ranges and then only whole files. The whole answer serves the files
// still missing, and the files fetched before it stay: within one archive and a tail more.
TEST_F(LauncherTransfer, AServerThatStopsAnsweringRangesMidwayServesTheRestFromItsWholeAnswer) {
  auto files = Files(8, kSmall);
  PublishBuild("1.0.0", files);
  ASSERT_EQ(Launcher({"-action", "install"}).exit_code, 0);
  // The tail is range 1, then one range per changed file.
  for (int answered = 1; answered <= 3; ++answered) {
    SCOPED_TRACE("ranges answered: " + std::to_string(answered));
    Serve({.ranges_answered = answered});
    for (const char* name : {"data/f01.pak", "data/f04.pak", "data/f07.pak"}) {
      files[name] = testing::Noise(kSmall);
    }
    auto manifest = PublishBuild(std::to_string(answered + 1) + ".0.0", files);
    auto installed = Launcher({"-action", "install"});
    ASSERT_EQ(installed.exit_code, 0) << installed.err;
    EXPECT_EQ(installed.out.find("Fetching the whole archive"), std::string::npos) << installed.out;
    EXPECT_NE(installed.out.find("Files fetched: 3, copied: 6, kept: 0\n"), std::string::npos)
        << installed.out;
    EXPECT_EQ(State().Current.Manifest, manifest);
    EXPECT_TRUE(update::verify(Install() + "/releases", State().Current));
    EXPECT_FALSE(fs::exists(Install() + "/downloads/" + ArchiveTarget() + ".zip"));
    const auto length = static_cast<int64_t>(fs::file_size(archive_));
    EXPECT_LE(ArchiveBytes(), std::min(length, archive::kTailRead) + 2 * length + kOverhead);
  }
}

// Another program writing into the files of an attempt while the rest downloads: what it wrote
// is found at the commit, whether the file was copied from another build or fetched, and the
// build never becomes current with it.
TEST_F(LauncherTransfer, AFileChangedAfterItsCheckNeverBecomesCurrent) {
  auto files = Files(4, 1000);
  PublishBuild("1.0.0", files);
  ASSERT_EQ(Launcher({"-action", "install"}).exit_code, 0);
  Serve({}, R"(,"max_download_rate":65536)");  // about four seconds for the large new file
  const struct Case {
    std::string changed, next_run;
  } cases[] = {
      {"data/f01.pak", "Files fetched: 0, copied: 1, kept: 6\n"},  // a copy from 1.0.0
      {"data/f05.pak", "Files fetched: 1, copied: 0, kept: 6\n"},  // fetched before the large one
  };
  int version = 2;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.changed);
    const auto old_state = State();
    files["data/f05.pak"] = testing::Noise(1000);
    files["data/zz-new.pak"] = testing::Noise(256 * 1024);
    auto manifest = PublishBuild(std::to_string(version++) + ".0.0", files);

    testing::ProcessResult run;
    std::thread launcher([&] { run = Launcher({"-action", "install"}); });
    // Once the large file is being written, the copies are made and the small file is fetched.
    const std::string large = Unfinished(manifest) + "/data/zz-new.pak";
    for (int i = 0; i < 6000 && !fs::exists(large); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(fs::exists(large));
    testing::WriteFile(Unfinished(manifest) + "/" + c.changed, testing::Noise(1000));
    launcher.join();
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "installed file verification failed: " + c.changed + "\n");
    EXPECT_EQ(run.out.find("Ready to play"), std::string::npos) << run.out;
    EXPECT_EQ(State(), old_state);

    // The next attempt keeps what is unchanged and copies or fetches the changed file afresh.
    auto again = Launcher({"-action", "install"});
    ASSERT_EQ(again.exit_code, 0) << again.err;
    EXPECT_NE(again.out.find(c.next_run), std::string::npos) << again.out;
    EXPECT_EQ(State().Current.Manifest, manifest);
    EXPECT_TRUE(update::verify(Install() + "/releases", State().Current));
  }
}

TEST_F(LauncherTransfer, ACutTransferResumesWithoutFetchingVerifiedFilesAgain) {
  auto files = Files(8, kSmall);
  files["data/zz-movie.bik"] = testing::Noise(1 << 20);
  auto manifest = PublishBuild("1.0.0", files, {"data/zz-movie.bik"});
  const std::string target = ArchiveTarget();

  // Cut inside a deflated entry: the next attempt starts that entry over.
  auto deflated = Entry(manifest, "data/f05.pak");
  range_server_->CutOnce(target, deflated.local_offset + 1000);
  auto cut = Launcher({"-action", "install"});
  EXPECT_EQ(cut.exit_code, 1);
  EXPECT_FALSE(fs::exists(Install() + "/installed.json"));
  EXPECT_TRUE(fs::exists(Unfinished(manifest) + "/data/f04.pak"));
  EXPECT_FALSE(fs::exists(Unfinished(manifest) + "/data/f05.pak")) << "a cut deflated file goes";

  // Cut inside the large stored entry: the next attempt goes on from its byte offset.
  auto movie = Entry(manifest, "data/zz-movie.bik");
  const int64_t movie_cut = movie.slot_end - 300'000;
  range_server_->CutOnce(target, movie_cut);
  auto again = Launcher({"-action", "install"});
  EXPECT_EQ(again.exit_code, 1);
  // The progress line, as the engine words it.
  EXPECT_TRUE(std::regex_search(again.out,
                                std::regex("\nDownloading: [0-9]+\\.[0-9] / [0-9]+\\.[0-9] MiB\n")))
      << again.out;
  EXPECT_EQ(range_server_->ranges(target).back(), "bytes=" + std::to_string(deflated.local_offset) +
                                                      "-" + std::to_string(movie.slot_end - 1));

  // Whatever modes the unfinished directory was left with, the build gets a fresh one's.
  fs::permissions(Unfinished(manifest), fs::perms::all);
  fs::permissions(Unfinished(manifest) + "/" + manifest.Entry,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_write |
                      fs::perms::others_write);
  fs::permissions(Unfinished(manifest) + "/data/f04.pak", fs::perms::all);
  fs::permissions(Unfinished(manifest) + "/data/zz-movie.bik", fs::perms::all);

  const int64_t before = ArchiveBytes();
  auto resumed = Launcher({"-action", "install"});
  ASSERT_EQ(resumed.exit_code, 0) << resumed.err;
  EXPECT_NE(resumed.out.find("Files fetched: 1, copied: 0, kept: 9\n"), std::string::npos)
      << resumed.out;
  const std::string build = Install() + "/releases/" + State().Current.Directory;
  if (KeepsPermissionBits()) {
    const auto mode = [](const std::string& path) { return fs::status(path).permissions(); };
    EXPECT_EQ(mode(build), fs::perms::owner_all);
    EXPECT_EQ(mode(build + "/data"), fs::perms::owner_all);
    EXPECT_EQ(mode(build + "/" + manifest.Entry), fs::perms::owner_all);
    EXPECT_EQ(mode(build + "/data/f04.pak"), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(mode(build + "/data/zz-movie.bik"), fs::perms::owner_read | fs::perms::owner_write);
  }
  EXPECT_EQ(range_server_->ranges(target).back(),
            "bytes=" + std::to_string(movie_cut) + "-" + std::to_string(movie.slot_end - 1));
  const int64_t tail = std::min<int64_t>(fs::file_size(archive_), archive::kTailRead);
  EXPECT_GE(ArchiveBytes() - before, tail + movie.slot_end - movie_cut);
  EXPECT_LE(ArchiveBytes() - before, tail + movie.slot_end - movie_cut + kOverhead);
  EXPECT_EQ(State().Current.Manifest, manifest);
  EXPECT_TRUE(update::verify(Install() + "/releases", State().Current));
  EXPECT_FALSE(fs::exists(Unfinished(manifest)));
}

TEST_F(LauncherTransfer, AHostileArchiveActivatesNothingAndKeepsTheUnfinishedDirectory) {
  auto files = Files(4, 1000);
  PublishBuild("1.0.0", files);
  ASSERT_EQ(Launcher({"-action", "install"}).exit_code, 0);
  const auto old_state = State();
  files["data/f02.pak"] = "changed";
  mutation_ = "local-name";
  mutated_entry_ = "data/f02.pak";
  auto manifest = PublishBuild("2.0.0", files);
  auto refused = Launcher({"-action", "install"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err, "ZIP local header differs from the central directory: \"data/f02.pak\"\n");
  EXPECT_EQ(State(), old_state);
  EXPECT_EQ(BuildDirectories().size(), 1u);
  EXPECT_TRUE(fs::exists(Unfinished(manifest) + "/data/f01.pak"))
      << "copied files stay for the next attempt";

  mutation_.clear();
  PublishBuild("2.0.0", files);  // the same build in an honest archive
  auto honest = Launcher({"-action", "install"});
  ASSERT_EQ(honest.exit_code, 0) << honest.err;
  EXPECT_NE(honest.out.find("Files fetched: 1, copied: 0, kept: 4\n"), std::string::npos)
      << honest.out;
  EXPECT_EQ(State().Current.Manifest, manifest);
}

// The size of an update is a courtesy of the check: on a link too slow to read the archive's
// tail in the time the size has, the check still says what is available, without the size.
TEST_F(LauncherTransfer, ACheckOnASlowLinkTellsTheUpdateWithoutItsSize) {
  PublishBuild("1.0.0", {{"data/a.pak", testing::Noise(600'000, 1)}}, {"data/a.pak"});
  ASSERT_EQ(Launcher({"-action", "install"}).exit_code, 0);
  PublishBuild("2.0.0", {{"data/a.pak", testing::Noise(600'000, 2)}}, {"data/a.pak"});
  Serve({}, R"(,"max_download_rate":8192)");  // 32 s for the archive's last 256 KiB
  auto checked = Launcher({"-action", "check"});
  ASSERT_EQ(checked.exit_code, 0) << checked.err;
  EXPECT_EQ(checked.out,
            "Checking signed release metadata...\nAvailable: 2.0.0 (" + kPlatform + ")\n");
}

// The same signed archive fails alike whether its files come by range or from the whole
// archive on disk, with the same error and nothing made current.
TEST_F(LauncherTransfer, AHostileArchiveFailsAlikeByRangeAndAsAWholeArchive) {
  auto files = Files(4, 1000);
  mutated_entry_ = kHostileEntry;
  for (const auto& [mutation, message] : kHostileArchives) {
    for (const char* transfer : {"ranges", "archive"}) {
      SCOPED_TRACE(std::string(mutation) + " by " + transfer);
      fs::remove_all(Install());
      Serve({}, std::string(R"(,"transfer":")") + transfer + "\"");
      mutation_ = mutation;
      PublishBuild("1.0.0", files);
      auto refused = Launcher({"-action", "install"});
      EXPECT_EQ(refused.exit_code, 1);
      EXPECT_EQ(refused.err, message);
      EXPECT_FALSE(fs::exists(Install() + "/installed.json"));
      EXPECT_TRUE(BuildDirectories().empty());
    }
  }
}

// A small file system of its own for the installation, where mounting is allowed.
class LauncherSpace : public LauncherTransfer {
 protected:
  void Mount(const std::string& size) {
    fs::create_directories(Install());
    if (::mount("tmpfs", Install().c_str(), "tmpfs", 0, ("size=" + size + ",mode=0700").c_str()) !=
        0) {
      GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    }
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) ::umount2(Install().c_str(), MNT_DETACH);
  }
  bool mounted_ = false;
};

TEST_F(LauncherSpace, AFreshInstallNeedsRoomForTheBuildOnlyAndARefusalChangesNothing) {
  // 6 MiB of incompressible files: the build and its archive would need more than 8 MiB.
  auto manifest = PublishBuild("1.0.0", Files(6, 1 << 20));
  Mount("8m");
  auto installed = Launcher({"-action", "install"});
  ASSERT_EQ(installed.exit_code, 0) << installed.err;
  EXPECT_EQ(State().Current.Manifest, manifest);
  ::umount2(Install().c_str(), MNT_DETACH);
  mounted_ = false;
  fs::remove_all(Install());

  Mount("3m");
  const int64_t before = ArchiveBytes();
  auto refused = Launcher({"-action", "install"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_TRUE(refused.err.starts_with("not enough free space in " + Install() + ": need "))
      << refused.err;
  EXPECT_NE(refused.err.find(" MiB, have "), std::string::npos) << refused.err;
  EXPECT_EQ(ArchiveBytes(), before) << "nothing fetched";
  EXPECT_FALSE(fs::exists(Install() + "/installed.json"));
  EXPECT_TRUE(fs::is_empty(Install() + "/releases")) << "nothing made";
  for (const auto& entry : fs::recursive_directory_iterator(Install() + "/downloads")) {
    EXPECT_FALSE(entry.path().string().ends_with(".zip")) << entry.path() << ": no archive begun";
  }
}

}  // namespace
}  // namespace talmora
