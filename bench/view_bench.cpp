// What the window does for each frame before it draws: copy the view and ask every rule (all 16
// controls visible, enabled and labelled; heading; message).
#include <benchmark/benchmark.h>

#include "news/news_site.h"
#include "ui/view.h"

namespace {

// The status text matches the byte counts: 125,829,120 bytes are 120.0 MiB and 851,968,000 are
// 812.5 MiB. The two 400-character summaries give the copied view long texts to carry.
talmora::ui::View Downloading() {
  talmora::ui::View v;
  v.Configured = true;
  v.Version = "1.4.0";
  v.Busy = true;
  v.Action = talmora::update::Action::kInstall;
  v.Phase = talmora::update::Phase::kDownloading;
  v.Status = "Downloading: 120.0 / 812.5 MiB";
  v.Done = 125'829'120;
  v.Total = 851'968'000;
  v.DownloadRate = 12'000'000;
  v.News.Count = 2;
  v.News.Items[0] = {"Season two begins", std::string(400, 's'), "3 May 2026",
                     "https://" + std::string(talmora::news::NewsHost()) + "/news/12"};
  v.News.Items[1] = {"Patch 1.4 notes", std::string(400, 'p'), "28 April 2026",
                     "https://" + std::string(talmora::news::NewsHost()) + "/news/11"};
  v.Environment = talmora::release::Environment::kProd;
  v.InstallDir = "/home/player/.local/share/Talmora/Game";
  return v;
}

void BM_ViewRulesForOneFrame(benchmark::State& state) {
  const talmora::ui::View shared = Downloading();
  for (auto _ : state) {
    // Copied inside the loop because the copy is part of what a frame costs; the rules are then
    // asked of the copy, not of the shared view.
    talmora::ui::View copy = shared;
    for (talmora::ui::Button b : talmora::ui::kButtons) {
      benchmark::DoNotOptimize(copy.Visible(b));
      benchmark::DoNotOptimize(copy.Enabled(b));
      // The label is asked for even when the control is hidden or disabled, so each pass does the
      // full set of calls.
      benchmark::DoNotOptimize(talmora::ui::buttonLabel(b, copy));
    }
    benchmark::DoNotOptimize(copy.Heading());
    benchmark::DoNotOptimize(copy.Message());
  }
}
BENCHMARK(BM_ViewRulesForOneFrame);

}  // namespace
