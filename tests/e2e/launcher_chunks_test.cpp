// Updates of large files chunk by chunk: the real publisher signs the archive and its chunk
// index, the launcher updates from a loopback server that counts every byte it sends.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "archive/chunk_index.h"
#include "archive/zip_directory.h"
#include "base/sha256.h"
#include "e2e/launcher_install_fixture.h"
#include "support/noise.h"
#include "support/range_file_server.h"
#include "update/verify.h"

namespace talmora {
namespace {

namespace fs = std::filesystem;

const std::string kPublisher = TALMORA_PUBLISH_BINARY;
// What an update may cost beyond the tail and the changed chunks: a local header.
constexpr int64_t kHeaderAllowance = 1024;

// A pack as games ship them: half compressible, half not.
std::string Pack(size_t size, unsigned seed) {
  std::string text;
  for (int i = 0; text.size() < size / 2; ++i) {
    text += fmt::format("entity {} at {},{};", (i * 7919) % 100'003, i % 977, seed);
  }
  text.resize(size / 2);
  return text + testing::Noise(size - size / 2, seed);
}

class LauncherChunks : public LauncherInstall {
 protected:
  void SetUp() override {
    LauncherInstall::SetUp();
    auto init = testing::RunProcess(kPublisher, {"init", published_, "--keys", keys_});
    ASSERT_EQ(init.exit_code, 0) << init.err;
    Serve({});
  }
  void Serve(testing::RangeServerOptions options) {
    range_server_ = std::make_unique<testing::RangeFileServer>(published_, options);
    testing::WriteLauncherConfig(home_ + "/launcher.json", range_server_->url(),
                                 published_ + "/metadata/1.root.json");
  }

  // Publishes the fake game with data/big.pak holding `pack` as `version`, with talmora-publish.
  void PublishPack(const std::string& version, const std::string& pack) {
    const std::string source = dir_ / ("source-" + version);
    fs::create_directories(source + "/data");
    fs::copy_file(kGame, source + "/talmora");
    testing::WriteFile(source + "/data/big.pak", pack);
    testing::WriteFile(source + "/data/small.pak", "small " + version);
    auto added =
        testing::RunProcess(kPublisher, {"add-game", published_, "--keys", keys_, "--env", "prod",
                                         "--version", version, "--entry", "talmora", source});
    ASSERT_EQ(added.exit_code, 0) << added.err;
    version_ = version;
  }
  std::string Target(const std::string& suffix) {
    for (const auto& entry : fs::directory_iterator(published_ + "/targets/game")) {
      if (entry.path().string().ends_with(".talmora-" + version_ + suffix)) return entry.path();
    }
    ADD_FAILURE() << "no target " << suffix;
    return {};
  }
  // The latest build's index, `big_size` the size of its pack.
  archive::ChunkIndex Index(int64_t big_size) {
    release::Manifest manifest;
    manifest.Files["data/big.pak"] = {big_size, ""};
    auto index = archive::DecodeChunkIndex(platform::ReadFile(Target(".chunks")).value(), manifest);
    EXPECT_TRUE(index) << index.error().message();
    return index.value_or(archive::ChunkIndex{});
  }
  int64_t ZipBytes() { return range_server_->bytes(".talmora-" + version_ + ".zip"); }
  int64_t Tail() {
    return std::min<int64_t>(static_cast<int64_t>(fs::file_size(Target(".zip"))),
                             archive::kTailRead);
  }
  std::string Installed() {
    return platform::ReadFile(Install() + "/releases/" + State().Current.Directory +
                              "/data/big.pak")
        .value();
  }

  std::string published_ = dir_ / "published";
  std::string keys_ = dir_ / "published.keys";
  std::unique_ptr<testing::RangeFileServer> range_server_;
  std::string version_;
};

// The chunks of `now` that `before` lacks, and their compressed bytes in `index`.
struct Changed {
  int chunks = 0;
  int64_t compressed = 0;
};
Changed ChangedChunks(const std::string& before, const archive::ChunkIndex& index) {
  std::set<Sha256::Digest> had;
  int64_t at = 0;
  for (uint32_t length : archive::Chunker::Cut(index.params, before)) {
    Sha256 hash;
    hash.Update(std::string_view(before).substr(at, length));
    had.insert(hash.Finish());
    at += length;
  }
  Changed changed;
  for (const auto& chunk : index.files.at(0).chunks) {
    if (had.contains(chunk.sha256)) continue;
    ++changed.chunks;
    changed.compressed += chunk.compressed_length;
  }
  return changed;
}

TEST_F(LauncherChunks, AnEditedPackFetchesOnlyTheChunksThatChanged) {
  const std::string base = Pack(3'000'000, 1);
  struct Edit {
    const char* what;
    std::function<std::string(std::string)> apply;
  } edits[] = {
      {"1 KiB inserted in the text",
       [](std::string s) { return s.insert(700'000, testing::Noise(1024, 2)); }},
      {"8 KiB deleted in the noise", [](std::string s) { return s.erase(2'200'000, 8192); }},
      {"8 KiB overwritten in two places",
       [](std::string s) {
         s.replace(400'000, 8192, testing::Noise(8192, 3));
         return s.replace(2'600'000, 8192, testing::Noise(8192, 4));
       }},
      {"a block moved",
       [](std::string s) {
         const std::string block = s.substr(1'000'000, 200'000);
         s.erase(1'000'000, 200'000);
         return s.insert(2'500'000, block);
       }},
      {"grown", [](std::string s) { return s + testing::Noise(300'000, 5); }},
      {"shrunk", [](std::string s) { return s.substr(0, 2'400'000); }},
  };
  int round = 0;
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.what);
    ++round;
    fs::remove_all(Install());
    PublishPack(fmt::format("1.0.{}", round), base);
    auto installed = Launcher({"-action", "install"});
    ASSERT_EQ(installed.exit_code, 0) << installed.err;

    const std::string edited = edit.apply(base);
    PublishPack(fmt::format("2.0.{}", round), edited);
    const archive::ChunkIndex index = Index(static_cast<int64_t>(edited.size()));
    const Changed changed = ChangedChunks(base, index);
    const int total = static_cast<int>(index.files.at(0).chunks.size());
    ASSERT_GT(changed.chunks, 0);
    ASSERT_LE(changed.chunks, 8) << "an edit changes a few chunks";

    auto updated = Launcher({"-action", "install"});
    ASSERT_EQ(updated.exit_code, 0) << updated.err;
    EXPECT_NE(updated.out.find(fmt::format("Chunks fetched: {} of {} (", changed.chunks, total)),
              std::string::npos)
        << updated.out;
    EXPECT_NE(updated.out.find(fmt::format("reused: {}\n", total - changed.chunks)),
              std::string::npos)
        << updated.out;
    EXPECT_NE(updated.out.find("Files fetched: 2, copied: 1, kept: 0\n"), std::string::npos)
        << updated.out;
    EXPECT_LE(ZipBytes(), Tail() + kHeaderAllowance + changed.compressed);
    EXPECT_EQ(Installed(), edited);
    EXPECT_TRUE(update::verify(Install() + "/releases", State().Current));
  }
}

}  // namespace
}  // namespace talmora
