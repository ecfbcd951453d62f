// Decoding and validating the largest manifest we accept: 10,000 files.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "base/sha256.h"
#include "release/manifest.h"

namespace talmora::release {
namespace {

// The loop starts at 1 because the entry file already takes one place, so Files ends with exactly
// kMaxManifestFiles entries. The number i keeps each path distinct while i % 50 spreads them over
// 50 directories: i = 123 gives data/pack23/asset-00123.bin.
std::string LargestManifest() {
  Manifest m;
  m.Schema = 1;
  m.Version = "1.0.0";
  m.Platform = "linux-amd64";
  m.Archive = "game/talmora-1.0.0.zip";
  m.Entry = "bin/talmora";
  m.Files["bin/talmora"] = {1 << 20, Sha256Hex("entry")};
  for (int i = 1; i < kMaxManifestFiles; ++i) {
    m.Files[fmt::format("data/pack{:02d}/asset-{:05d}.bin", i % 50, i)] = {
        4096 + i, Sha256Hex(std::to_string(i))};
  }
  return EncodeManifest(m, 2);
}

void DecodeAndValidate(benchmark::State& state) {
  const std::string text = LargestManifest();
  for (auto _ : state) {
    auto manifest = DecodeManifest(text);
    if (!manifest || !manifest->Validate()) state.SkipWithError("manifest refused");
    benchmark::DoNotOptimize(manifest);
  }
  // Set after the loop, when the iteration count is final; passes times text size gives the
  // throughput in bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(DecodeAndValidate)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace talmora::release
