// The renderer's costs per frame: Draw with the static frame cached, the static frame itself,
// one focused control, and a plain copy of a frame of the same size (the floor Draw starts
// from).
#include <benchmark/benchmark.h>

#include "news/news_site.h"
#include "screen/renderer.h"

namespace {

using talmora::screen::Renderer;

// The figures agree with each other: 125,829,120 of 851,968,000 bytes are done, and the
// 726,138,880 left at 12,500,000 a second take about 58 seconds. Count must match the number of
// Items filled in below.
talmora::ui::View Downloading() {
  talmora::ui::View v;
  v.Configured = true;
  v.Version = "1.3.0";
  v.Busy = true;
  v.Action = talmora::update::Action::kInstall;
  v.Phase = talmora::update::Phase::kDownloading;
  v.Done = 125'829'120;
  v.Total = 851'968'000;
  v.DownloadRate = 12'500'000;
  v.RemainingSeconds = 58;
  v.Environment = talmora::release::Environment::kProd;
  v.CurrentLauncherVersion = "0.2.7";
  v.News.Count = 2;
  v.News.Items[0] = {"Season two: the Outer Reach opens", "New systems, new ships.", "3 May 2026",
                     "https://" + std::string(talmora::news::NewsHost()) + "/news/12"};
  v.News.Items[1] = {"Patch 1.4 notes", "Docking fixes and faster jumps.", "28 April 2026",
                     "https://" + std::string(talmora::news::NewsHost()) + "/news/11"};
  return v;
}

// Each benchmark that draws calls this once before its timed loop, so building a renderer is not
// timed and no cached frame passes from one benchmark to the next.
std::unique_ptr<Renderer> Make() { return std::move(Renderer::New().value()); }

void BM_Draw(benchmark::State& state) {
  auto renderer = Make();
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const auto view = Downloading();
  benchmark::DoNotOptimize(renderer->Draw(w, h, std::nullopt, std::nullopt, std::nullopt, 0,
                                          view));  // static frame, faces
  int64_t tick = 0;
  // Size and view stay fixed while the tick moves on from the 0 of the untimed draw to 1, 2, 3, so
  // no two draws get the same tick.
  for (auto _ : state)
    benchmark::DoNotOptimize(renderer->Draw(w, h, std::nullopt, talmora::ui::Button::kInstall,
                                            std::nullopt, ++tick, view));
}
BENCHMARK(BM_Draw)->Args({1200, 780})->Args({2400, 1560})->Unit(benchmark::kMillisecond);

void BM_StaticFrame(benchmark::State& state) {
  auto renderer = Make();
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  // The flip runs 1, 0, 1, so a width of 1200 is asked for as 1201, 1200, 1201. This holds only
  // while the cache keeps no more than the last size; one that kept two would turn this into a
  // timing of lookups.
  int flip = 0;
  for (auto _ : state) {
    // Alternating sizes defeat the cache, as a resize does.
    const int width = w + (flip ^= 1);
    // The layout is worked out inside the loop, so its cost is part of the result.
    benchmark::DoNotOptimize(renderer->staticFrame(width, h, talmora::ui::layoutFor(width, h)));
  }
}
BENCHMARK(BM_StaticFrame)->Args({1200, 780})->Args({2400, 1560})->Unit(benchmark::kMillisecond);

void BM_DrawControlFocused(benchmark::State& state) {
  auto renderer = Make();
  const auto view = Downloading();
  // The whole frame is drawn once, outside the timing; each pass then hands this same frame to
  // DrawControl.
  auto frame = renderer->Draw(1200, 780, std::nullopt, std::nullopt, std::nullopt, 0, view);
  for (auto _ : state) {
    benchmark::DoNotOptimize(renderer->DrawControl(frame, 1200, 780, talmora::ui::Button::kCancel,
                                                   true, false, false, view));
  }
}
BENCHMARK(BM_DrawControlFocused)->Unit(benchmark::kMicrosecond);

void BM_CopyFrame(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  auto frame = talmora::render::Image::Filled(w, h, {1, 2, 3, 255});
  for (auto _ : state) {
    // The copy is made and destroyed in each pass, so obtaining and freeing its pixel memory
    // counts too. At four bytes a pixel, 1200 x 780 is 3,744,000 bytes and 2400 x 1560 four times
    // that.
    talmora::render::Image copy = frame;
    benchmark::DoNotOptimize(copy.pixels.data());
  }
}
BENCHMARK(BM_CopyFrame)->Args({1200, 780})->Args({2400, 1560})->Unit(benchmark::kMillisecond);

}  // namespace
