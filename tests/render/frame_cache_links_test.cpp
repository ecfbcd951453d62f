// Finished frames on disk meet links and FIFOs: a frame behind a link is not read, a FIFO is not
// waited on, and nothing outside the cache's own folder is written or cleaned.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/files.h"
#include "render/frame_cache.h"
#include "support/temp_dir.h"

namespace talmora::render {
namespace {

namespace fs = std::filesystem;

class FrameCacheLinksTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
};

TEST_F(FrameCacheLinksTest, AFrameBehindALinkOrAFifoIsNotRead) {
  FrameCache cache(dir_.path(), "b1");
  cache.Store(Image::Filled(40, 30, {1, 2, 3, 255}));
  const std::string path = cache.PathFor(40, 30);
  const std::string whole = platform::ReadFile(path).value();
  ASSERT_TRUE(cache.Load(40, 30));
  fs::remove(path);
  fs::create_symlink(dir_ / "elsewhere", path);
  testing::WriteFile(dir_ / "elsewhere", whole);
  EXPECT_FALSE(cache.Load(40, 30)) << "a link is not followed";
  fs::remove(path);
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_FALSE(cache.Load(40, 30)) << "a FIFO is not waited on";
}

TEST_F(FrameCacheLinksTest, AFolderThatIsALinkIsNeitherWrittenNorCleaned) {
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
