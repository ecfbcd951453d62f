// Packing a listed build, in process: a file that is no longer the one listed is refused at
// once, whatever changed, and nothing is left where the archive was to be; an unchanged build
// packs with the digests of what it holds.
#include "publish/pack.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "base/sha256.h"
#include "platform/files.h"
#include "support/temp_dir.h"

namespace talmora::publish {
namespace {

namespace fs = std::filesystem;

TEST(Pack, AFileThatIsNoLongerTheListedOneIsRefusedAndNoArchiveIsLeft) {
  testing::TempDir dir;
  const std::string source = dir / "build", out_dir = dir / "out", pak = source + "/data/a.pak";
  const std::string changed = "source file changed while packing: \"data/a.pak\"";
  struct Case {
    const char* what;
    std::function<void()> change;
    std::string message;
  } cases[] = {
      {"unchanged", [] {}, ""},
      {"grown", [&] { testing::WriteFile(pak, "AAAA"); }, changed},
      {"its time set back",
       [&] { fs::last_write_time(pak, fs::last_write_time(pak) - std::chrono::hours(24)); },
       changed},
      {"replaced by another file of the same size",
       [&] {
         testing::WriteFile(pak + ".new", "BBB");
         fs::rename(pak + ".new", pak);
       },
       changed},
      {"replaced by a link",
       [&] {
         fs::remove(pak);
         fs::create_symlink(source + "/bin/game", pak);
       },
       "open " + pak + ": is a symbolic link"},
      {"replaced by a FIFO",
       [&] {
         fs::remove(pak);
         ASSERT_EQ(::mkfifo(pak.c_str(), 0600), 0);
       },
       "open " + pak + ": not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(source);
    fs::remove_all(out_dir);
    fs::create_directories(source + "/bin");
    fs::create_directories(source + "/data");
    fs::create_directories(out_dir);
    testing::WriteFile(source + "/bin/game", "GAME");
    testing::WriteFile(pak, "AAA");
    auto listed = ListSourceFiles(source);
    ASSERT_TRUE(listed) << listed.error().message();
    ASSERT_EQ(listed->size(), 2u);
    c.change();
    auto packed = PackArchive(out_dir + "/a.zip", *listed, "bin/game");
    if (c.message.empty()) {
      ASSERT_TRUE(packed) << packed.error().message();
      EXPECT_EQ(packed->at("data/a.pak").size, 3);
      EXPECT_EQ(packed->at("data/a.pak").sha256, Sha256Hex("AAA"));
      EXPECT_EQ(packed->at("bin/game").sha256, Sha256Hex("GAME"));
      EXPECT_TRUE(fs::exists(out_dir + "/a.zip"));
      continue;
    }
    ASSERT_FALSE(packed);
    EXPECT_EQ(packed.error().message(), c.message);
    EXPECT_TRUE(fs::is_empty(out_dir));
  }
}

// A file that gives more bytes than it had when listed is refused while it is read, never packed
// cut to its listed length. A file of /proc is listed with no bytes and gives its text when read,
// as a file that a build still appends to does.
TEST(Pack, AFileThatGrowsWhileReadIsRefusedAndNoArchiveIsLeft) {
  testing::TempDir dir;
  const std::string growing = "/proc/" + std::to_string(::getpid()) + "/status";
  auto listed = platform::StatName(growing);
  ASSERT_TRUE(listed) << listed.error().message();
  ASSERT_TRUE(listed->regular);
  ASSERT_EQ(listed->size, 0);
  const std::map<std::string, SourceFile> files{{"data/status", {growing, *listed}}};
  auto packed = PackArchive(dir / "a.zip", files, "data/status");
  ASSERT_FALSE(packed);
  EXPECT_EQ(packed.error().message(), "source file changed while packing: \"data/status\"");
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace talmora::publish
