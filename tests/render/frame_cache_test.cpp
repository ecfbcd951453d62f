// Finished frames kept on disk between starts: nothing but a whole frame of this build and size
// is ever read (links, FIFOs and a folder that is a link: frame_cache_links_test.cpp). (That the
// launcher's renderer reads back what another drew is tested with the renderer.)
#include "render/frame_cache.h"

#include <gtest/gtest.h>

#include <chrono>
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
  fs::create_directory(path);
  EXPECT_FALSE(cache.Load(40, 30));
  EXPECT_FALSE(FrameCache(dir_.path(), "").Load(40, 30)) << "without a build id nothing is read";
}

TEST_F(FrameCacheTest, TheLatestFrameIsTheOneOfThisBuildStoredLastWhateverItsSize) {
  FrameCache cache(dir_.path(), "b1");
  EXPECT_FALSE(cache.LoadLatest()) << "nothing stored yet";
  const Image small = Image::Filled(40, 30, {1, 2, 3, 255});
  const Image large = Image::Filled(60, 45, {4, 5, 6, 255});
  cache.Store(small);
  cache.Store(large);
  // Stored in one moment, told apart by their times only: set them apart.
  const fs::file_time_type stored = fs::last_write_time(cache.PathFor(40, 30));
  auto set_time = [&](const Image& frame, int seconds) {
    fs::last_write_time(cache.PathFor(frame.width, frame.height),
                        stored + std::chrono::seconds(seconds));
  };
  set_time(small, 1000);
  set_time(large, 2000);
  ASSERT_TRUE(cache.LoadLatest());
  EXPECT_EQ(cache.LoadLatest()->pixels, large.pixels);
  set_time(small, 3000);
  EXPECT_EQ(cache.LoadLatest()->width, 40) << "the one written last, not the largest";

  // Newer still, but no frame of this build: another build's, and names that are no size.
  fs::copy_file(cache.PathFor(60, 45), FrameCache(dir_.path(), "b2").PathFor(60, 45));
  for (const char* name : {"frame-b1-040x30.rgba", "frame-b1-40x30x2.rgba", "frame-b1-x30.rgba",
                           "frame-b1-+40x30.rgba", "frame-b1-40x30.rgba.part"}) {
    fs::copy_file(cache.PathFor(40, 30), dir_ / name);
  }
  EXPECT_EQ(cache.LoadLatest()->pixels, small.pixels);

  // The latest frame damaged: nothing, however whole an older one is.
  testing::WriteFile(cache.PathFor(40, 30), "torn");
  set_time(small, 4000);
  EXPECT_FALSE(cache.LoadLatest());
  EXPECT_FALSE(FrameCache(dir_ / "missing", "b1").LoadLatest());
  EXPECT_FALSE(FrameCache(dir_.path(), "").LoadLatest()) << "without a build id nothing is read";
}

}  // namespace
}  // namespace talmora::render
