// Decoding the key art (1920 × 1080 lossy WebP) to RGBA: our decoder against libwebp, which the
// renderer used before and the tests still compare with.
#include <benchmark/benchmark.h>
#include <webp/decode.h>

#include "branding/assets.h"
#include "render/image.h"

namespace {

using namespace talmora;

void BM_KeyArtOurDecoder(benchmark::State& state) {
  const auto art = branding::KeyArtWebp();
  for (auto _ : state) {
    auto image = render::DecodeWebp(art);
    if (!image) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(image);
  }
}
BENCHMARK(BM_KeyArtOurDecoder)->Unit(benchmark::kMillisecond);

void BM_KeyArtLibwebp(benchmark::State& state) {
  const auto art = branding::KeyArtWebp();
  int width = 0, height = 0;
  WebPGetInfo(art.data(), art.size(), &width, &height);
  render::Image image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<size_t>(width) * height * 4);
  for (auto _ : state) {
    if (WebPDecodeRGBAInto(art.data(), art.size(), image.pixels.data(), image.pixels.size(),
                           width * 4) == nullptr) {
      state.SkipWithError("decode failed");
    }
    benchmark::DoNotOptimize(image.pixels.data());
  }
}
BENCHMARK(BM_KeyArtLibwebp)->Unit(benchmark::kMillisecond);

}  // namespace
