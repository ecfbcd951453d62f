// Memory for image pixels: large images start at a huge page's boundary and hold every byte
// they ask for, small ones come from the heap; both behave as any vector's memory.
#include "render/pixel_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "render/image.h"

namespace talmora::render {
namespace {

constexpr uintptr_t kHugePage = uintptr_t{2} << 20;

TEST(PixelMemory, EveryByteOfLargeAndSmallImagesIsTheirsAndLargeOnesStartAtAHugePage) {
  struct Case {
    int width, height;
    bool large;
  } cases[] = {
      {1, 1, false},     {600, 390, false},  // under 2 MiB
      {1200, 780, true}, {1250, 812, true},  // 3.6 and 3.9 MiB: a huge page and a part
      {1024, 512, true}, {1800, 1170, true}, {4096, 4096, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
    Image image = Image::Filled(c.width, c.height, {1, 2, 3, 4});
    ASSERT_EQ(image.pixels.size(), size_t{4} * c.width * c.height);
    const auto start = reinterpret_cast<uintptr_t>(image.pixels.data());
    if (c.large && kLargeImagesMapped) {
      EXPECT_EQ(start % kHugePage, 0u);
    }
    // The last byte too: a mapping cut short would fault here.
    image.pixels.back() = 9;
    Image copy = image;
    EXPECT_EQ(copy.pixels, image.pixels);
    EXPECT_NE(copy.pixels.data(), image.pixels.data());
    const uint8_t* moved_from = image.pixels.data();
    Image moved = std::move(image);
    EXPECT_EQ(moved.pixels.data(), moved_from) << "a move keeps the memory";
    EXPECT_EQ(moved.pixels.back(), 9);
  }
}

TEST(PixelMemory, AnImageThatGrowsPastTheHugePageSizeKeepsItsPixels) {
  Image image = Image::Filled(100, 100, {5, 6, 7, 8});
  const PixelBytes small = image.pixels;
  image.pixels.resize(size_t{3} << 20, 0);
  EXPECT_TRUE(std::equal(small.begin(), small.end(), image.pixels.begin()));
  EXPECT_EQ(image.pixels.back(), 0);
  image.pixels.resize(small.size());
  image.pixels.shrink_to_fit();
  EXPECT_EQ(image.pixels, small);
}

}  // namespace
}  // namespace talmora::render
