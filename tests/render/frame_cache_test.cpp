// Finished frames kept on disk between starts: what a renderer reads back is exactly what another
// drew, and nothing but a whole frame of this build and size is ever read.
#include "render/frame_cache.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "platform/files.h"
#include "render/renderer.h"
#include "support/temp_dir.h"

namespace talmora::render {
namespace {

namespace fs = std::filesystem;

class FrameCacheTest : public ::testing::Test {
 protected:
  std::unique_ptr<Renderer> NewRenderer(const std::string& build) {
    auto made = Renderer::New();
    EXPECT_TRUE(made) << made.error().message();
    (*made)->UseFrameCache(FrameCache(dir_.path(), build));
    return std::move(*made);
  }
  testing::TempDir dir_;
};

TEST_F(FrameCacheTest, ASecondStartReadsTheFrameTheFirstDrewAndOtherBuildsFramesGo) {
  testing::WriteFile(dir_ / "frame-0ld-1200x780.rgba", "an earlier build's frame");
  auto first = NewRenderer("b1");
  const Image drawn = first->staticFrame(1200, 780, ui::layoutFor(1200, 780));
  first->SaveFirstFrame();
  EXPECT_TRUE(fs::exists(dir_ / "frame-b1-1200x780.rgba"));
  EXPECT_FALSE(fs::exists(dir_ / "frame-0ld-1200x780.rgba"));

  // The cached frame is marked, so that reading it back is seen in the pixels.
  const std::string path = dir_ / "frame-b1-1200x780.rgba";
  FrameCache cache(dir_.path(), "b1");
  Image marked = *cache.Load(1200, 780);
  EXPECT_EQ(marked.pixels, drawn.pixels);
  marked.pixels[0] ^= 0xff;
  cache.Store(marked);
  auto second = NewRenderer("b1");
  EXPECT_EQ(second->staticFrame(1200, 780, ui::layoutFor(1200, 780)).pixels, marked.pixels);

  // Another size or another build draws anew.
  EXPECT_EQ(NewRenderer("b1")->staticFrame(1000, 700, ui::layoutFor(1000, 700)).width, 1000);
  EXPECT_EQ(NewRenderer("b2")->staticFrame(1200, 780, ui::layoutFor(1200, 780)).pixels, drawn.pixels);
}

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
      {"a flipped pixel", [&] { std::string s = whole; s.back() ^= 1; return s; }()},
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
