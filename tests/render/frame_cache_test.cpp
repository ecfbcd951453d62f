// Finished frames kept on disk between starts: nothing but a whole frame of this build and size
// is ever read, and nothing outside the cache's own folder is written or cleaned. (That the
// launcher's renderer reads back what another drew is tested with the renderer.)
#include "render/frame_cache.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "platform/files.h"
#include "support/temp_dir.h"

namespace talmora::render {
namespace {

namespace fs = std::filesystem;

class FrameCacheTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
};

TEST_F(FrameCacheTest, AnythingButAWholeFrameOfItsSizeIsIgnored) {
  FrameCache cache(dir_.path(), "b1");
  Image frame = Image::Filled(40, 30, {1, 2, 3, 255});
  cache.Store(frame);
  const std::string path = cache.PathFor(40, 30);
  const std::string whole = platform::ReadFile(path).value();
  ASSERT_EQ(cache.Load(40, 30)->pixels, frame.pixels);

  struct Case {
    const char* what;
    std::string content;
  } cases[] = {
      {"short", whole.substr(0, whole.size() - 1)},
      {"a flipped pixel",
       [&] {
         std::string s = whole;
         s.back() ^= 1;
         return s;
       }()},
      {"another magic", "X" + whole.substr(1)},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::WriteFile(path, c.content);
    EXPECT_FALSE(cache.Load(40, 30));
  }
  fs::remove(path);
  fs::create_symlink(dir_ / "elsewhere", path);
  testing::WriteFile(dir_ / "elsewhere", whole);
  EXPECT_FALSE(cache.Load(40, 30)) << "a link is not followed";
  fs::remove(path);
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_FALSE(cache.Load(40, 30)) << "a FIFO is not waited on";
  fs::remove(path);
  fs::create_directory(path);
  EXPECT_FALSE(cache.Load(40, 30));
  EXPECT_FALSE(FrameCache(dir_.path(), "").Load(40, 30)) << "without a build id nothing is read";
}

TEST_F(FrameCacheTest, AFolderThatIsALinkIsNeitherWrittenNorCleaned) {
  const std::string elsewhere = dir_ / "elsewhere";
  fs::create_directory(elsewhere);
  testing::WriteFile(elsewhere + "/frame-someone-1x1.rgba", "theirs");
  fs::create_symlink(elsewhere, dir_ / "cache");
  FrameCache(dir_ / "cache", "b1").Store(Image::Filled(4, 3, {1, 2, 3, 255}));
  EXPECT_TRUE(fs::exists(elsewhere + "/frame-someone-1x1.rgba"));
  EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace talmora::render
