// Parsing and verifying the targets metadata of a 10,000-target repository, in process.
// TALMORA_BENCH_REPO names a repository built by tuf_bench.sh (its metadata/ and root.json).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "platform/files.h"
#include "tuf/document.h"
#include "tuf/metadata.h"

namespace talmora::tuf {
namespace {

// The default path is relative, so it is found only when the benchmark runs from the directory
// that holds build/. A variable set to an empty string is used as it is; only an unset one gives
// the default.
std::string Repo() {
  const char* repo = std::getenv("TALMORA_BENCH_REPO");
  return repo != nullptr ? repo : "build/default/bench-cache/tuf10k";
}

void ParseDocument(benchmark::State& state) {
  // Read before the loop, so the disk is not part of the time.
  auto text = platform::ReadFile(Repo() + "/metadata/targets.json");
  if (!text) return state.SkipWithError("no repository; run bench/tuf_bench.sh first");
  for (auto _ : state) benchmark::DoNotOptimize(Document::Parse(*text));
}
BENCHMARK(ParseDocument)->Unit(benchmark::kMillisecond);

// Takes the same text as ParseDocument, so the two results can be compared directly.
void ParseTargetsMetadata(benchmark::State& state) {
  auto text = platform::ReadFile(Repo() + "/metadata/targets.json");
  if (!text) return state.SkipWithError("no repository; run bench/tuf_bench.sh first");
  for (auto _ : state) benchmark::DoNotOptimize(ParseTargets(*text));
}
BENCHMARK(ParseTargetsMetadata)->Unit(benchmark::kMillisecond);

void ParseAndVerifyTargets(benchmark::State& state) {
  auto text = platform::ReadFile(Repo() + "/metadata/targets.json");
  auto root_text = platform::ReadFile(Repo() + "/root.json");
  if (!text || !root_text)
    return state.SkipWithError("no repository; run bench/tuf_bench.sh first");
  // The root is parsed once, since only the targets are parsed anew in each pass. Subtracting the
  // time of ParseTargetsMetadata therefore leaves roughly the cost of VerifyDelegate.
  auto root = ParseRoot(*root_text).value();
  for (auto _ : state) {
    auto targets = ParseTargets(*text).value();
    auto verified =
        VerifyDelegate(root.signed_.keys, root.signed_.roles.at(kTargets), kTargets, targets);
    if (!verified) state.SkipWithError("signature refused");
  }
}
BENCHMARK(ParseAndVerifyTargets)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace talmora::tuf
