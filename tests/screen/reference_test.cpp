// Whole frames of characteristic views, rendered by the real talmora-frame and compared with the
// reference pictures checked in beside this file: reference/ for FreeType's glyphs (Linux),
// reference/windows/ for stb_truetype's (Windows, and a Linux tree built with
// TALMORA_GLYPHS=stb). A small tolerance absorbs rounding; a moved box, a wrong colour or a
// missing text exceeds it. TALMORA_UPDATE_REFERENCES=1 rewrites the references (look at every
// one of them before checking it in).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "branding/assets.h"
#include "platform/files.h"
#include "render/image.h"
#include "screen/frame_program.h"
#include "support/temp_dir.h"

namespace talmora::screen {
namespace {

namespace fs = std::filesystem;

using render::DecodePng;
using render::Image;

const std::string kDir = TALMORA_SCREEN_TESTS;

Image Load(const std::string& path) {
  auto bytes = platform::ReadFile(path);
  if (!bytes) return {};
  auto image = DecodePng(std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
  return image.value_or(Image{});
}

TEST(ReferenceFrames, CharacteristicViewsLookAsReviewed) {
  if (!render::DecodeWebp(branding::KeyArtWebp()))
    GTEST_SKIP() << "this build decodes no WebP: its frames lack the key art";
  struct Case {
    std::string view;
    int width, height;
    std::vector<std::string> flags;
  } cases[] = {
      {"fresh-install", 1200, 780, {}},
      {"update-available", 1200, 780, {"--hover", "0"}},
      {"downloading", 1200, 780, {}},
      {"game-running", 1200, 780, {}},
      {"failed-check", 1200, 780, {"--focus", "14"}},
      {"settings-open", 1200, 780, {}},
      {"details-open", 1200, 780, {}},
      {"details-scrolled", 1200, 780, {"--details-line", "4"}},
      {"not-configured", 1200, 780, {}},
      {"fresh-install", 1800, 1170, {"--tick", "7"}},
      {"downloading", 1800, 1170, {}},
      {"paused", 1200, 780, {"--focus", "17"}},
      {"paused", 1800, 1170, {}},
      {"update-size", 1200, 780, {}},
      {"update-size", 1800, 1170, {}},
      {"settings-limit", 1200, 780, {"--focus", "19"}},
      {"settings-limit", 1800, 1170, {}},
  };
  const bool update = std::getenv("TALMORA_UPDATE_REFERENCES") != nullptr;
  testing::TempDir dir;
  for (const auto& c : cases) {
    const std::string name = c.view + (c.width == 1200 ? "" : "@1.5x");
    SCOPED_TRACE(name);
    std::vector<std::string> args{"--width", std::to_string(c.width), "--height",
                                  std::to_string(c.height)};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    args.push_back(kDir + "/views/" + c.view + ".json");
    args.push_back(dir / (name + ".png"));
    auto rendered = testing::RunFrame(args, dir / (name + ".out"));
    ASSERT_EQ(rendered.exit_code, 0) << rendered.output;
    const std::string reference = std::string(TALMORA_SCREEN_REFERENCES) + "/" + name + ".png";
    if (update)
      fs::copy_file(dir / (name + ".png"), reference, fs::copy_options::overwrite_existing);
    Image got = Load(dir / (name + ".png"));
    Image want = Load(reference);
    ASSERT_EQ(got.width, c.width);
    ASSERT_EQ(got.height, c.height);
    ASSERT_EQ(want.width, got.width) << "no reference picture " << reference;
    ASSERT_EQ(want.height, got.height);
    int64_t off = 0;
    for (size_t i = 0; i < got.pixels.size(); ++i) {
      if (std::abs(int(got.pixels[i]) - int(want.pixels[i])) > 16) ++off;
    }
    // A missing word is a few hundred channel values; a moved box thousands.
    EXPECT_LE(off, 120) << off << " channel values differ from the reference by more than 16";
  }
}

TEST(ReferenceFrames, BadViewsAreRefusedByName) {
  testing::TempDir dir;
  struct Case {
    std::string json, error;
  } cases[] = {
      {R"({"Busyy":true})", "view: unknown key Busyy"},
      {R"({"Busy":"yes"})", "view: Busy has the wrong type"},
      {R"({"News":{"Count":1,"Items":[{"Title":3}]}})",
       "view: News.Items.0.Title has the wrong type"},
      {R"({"News":{"Count":3}})", "view: News.Count must be 0, 1 or 2"},
      {R"([1])", "view: not a JSON object"},
  };
  for (const auto& c : cases) {
    testing::WriteFile(dir / "view.json", c.json);
    fs::remove(dir / "out.txt");
    auto result = testing::RunFrame({dir / "view.json", dir / "out.png"}, dir / "out.txt");
    EXPECT_EQ(result.exit_code, 1) << c.json;
    EXPECT_EQ(result.output, c.error + "\n");
    EXPECT_FALSE(fs::exists(dir / "out.png"));
  }
}

}  // namespace
}  // namespace talmora::screen
