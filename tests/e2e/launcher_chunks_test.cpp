// Updates of large files chunk by chunk: the real publisher signs the archive and its chunk
// index, the launcher updates from a loopback server that counts every byte it sends.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "archive/chunk_index.h"
#include "archive/zip_directory.h"
#include "base/sha256.h"
#include "e2e/launcher_install_fixture.h"
#include "support/noise.h"
#include "support/range_file_server.h"
#include "support/test_server.h"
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
  // The latest build's index, `big_size` the size of its pack, with the pack's chunks alone (the
  // game's program is chunked too where a build makes it 1 MiB or more, as sanitizers do).
  archive::ChunkIndex Index(int64_t big_size) {
    release::Manifest manifest;
    manifest.Files["data/big.pak"] = {big_size, ""};
    manifest.Files["talmora"] = {static_cast<int64_t>(fs::file_size(kGame)), ""};
    auto index = archive::DecodeChunkIndex(platform::ReadFile(Target(".chunks")).value(), manifest);
    EXPECT_TRUE(index) << index.error().message();
    if (!index) return {};
    std::erase_if(index->files,
                  [](const archive::ChunkedFile& file) { return file.path != "data/big.pak"; });
    return *index;
  }
  // Where the pack's compressed bytes begin in the latest archive.
  int64_t PackDataOffset() {
    const std::string bytes = platform::ReadFile(Target(".zip")).value();
    const auto end = archive::ReadZipEnd(bytes, static_cast<int64_t>(bytes.size())).value();
    const auto entries =
        archive::ReadZipDirectory(
            std::string_view(bytes).substr(end.directory_offset, end.directory_size), end)
            .value();
    for (const auto& entry : entries) {
      if (entry.name != "data/big.pak") continue;
      const auto at = static_cast<size_t>(entry.local_offset);
      return entry.local_offset + 30 + static_cast<int64_t>(archive::Little(bytes, at + 26, 2)) +
             static_cast<int64_t>(archive::Little(bytes, at + 28, 2));
    }
    ADD_FAILURE() << "no data/big.pak";
    return 0;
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
// The digests of the chunks of `content`.
std::set<Sha256::Digest> Digests(const std::string& content, const archive::ChunkParams& params) {
  std::set<Sha256::Digest> digests;
  int64_t at = 0;
  for (uint32_t length : archive::Chunker::Cut(params, content)) {
    Sha256 hash;
    hash.Update(std::string_view(content).substr(at, length));
    digests.insert(hash.Finish());
    at += length;
  }
  return digests;
}

Changed ChangedChunks(const std::string& before, const archive::ChunkIndex& index) {
  const std::set<Sha256::Digest> had = Digests(before, index.params);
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

// A folder of the installed build replaced by a link lends nothing: the bytes it leads to lie
// outside the installation, so the pack comes from the server, chunk by chunk, and the small
// file is not copied from there either.
TEST_F(LauncherChunks, AFolderOfTheInstalledBuildReplacedByALinkLendsNothing) {
  const std::string base = Pack(2'000'000, 12);
  PublishPack("1.0.0", base);
  ASSERT_EQ(Launcher({"-action", "install"}).exit_code, 0);
  const std::string data = Install() + "/releases/" + State().Current.Directory + "/data";
  const std::string elsewhere = dir_ / "elsewhere";
  fs::rename(data, elsewhere);
  fs::create_directory_symlink(elsewhere, data);

  std::string edited = base;
  edited.replace(1'000'000, 8192, testing::Noise(8192, 13));
  PublishPack("2.0.0", edited);
  const int total =
      static_cast<int>(Index(static_cast<int64_t>(edited.size())).files.at(0).chunks.size());
  auto updated = Launcher({"-action", "install"});
  ASSERT_EQ(updated.exit_code, 0) << updated.err;
  EXPECT_NE(updated.out.find(fmt::format("Chunks fetched: {} of {} (", total, total)),
            std::string::npos)
      << updated.out;
  EXPECT_NE(updated.out.find("reused: 0\n"), std::string::npos) << updated.out;
  EXPECT_EQ(Installed(), edited);
  EXPECT_TRUE(fs::is_symlink(data)) << "the link is left alone, never followed";
}

// A folder of the unfinished build replaced by a link while the index downloads, as another
// program of the user could: the rebuilt pack is never written through it, the file it leads to
// stays as it was, and the next run finishes the update.
TEST_F(LauncherChunks, AFolderOfTheUnfinishedBuildReplacedByALinkReceivesNothing) {
  const std::string base = Pack(2'000'000, 14);
  PublishPack("1.0.0", base);
  ASSERT_EQ(Launcher({"-action", "install"}).exit_code, 0);
  const std::string elsewhere = dir_ / "elsewhere";
  fs::create_directory(elsewhere);
  const std::string theirs = "a file of the user's own, outside the installation";
  testing::WriteFile(elsewhere + "/big.pak", theirs);
  std::string edited = base;
  edited.replace(500'000, 8192, testing::Noise(8192, 15));
  PublishPack("2.0.0", edited);

  std::atomic<bool> planted = false;
  const std::string releases = Install() + "/releases";
  Serve({.on_request = [&](const std::string& path) {
    if (!path.ends_with(".chunks") || planted) return;
    for (const auto& entry : fs::directory_iterator(releases)) {
      if (!entry.path().filename().string().starts_with("unfinished-")) continue;
      fs::create_directory_symlink(elsewhere, entry.path() / "data");
      planted = true;
    }
  }});
  auto cut = Launcher({"-action", "install"});
  ASSERT_TRUE(planted);
  EXPECT_NE(cut.exit_code, 0) << cut.out;
  EXPECT_NE(cut.err.find("refusing to write through a symbolic link"), std::string::npos)
      << cut.err;
  EXPECT_EQ(platform::ReadFile(elsewhere + "/big.pak").value(), theirs);
  EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 1);

  auto finished = Launcher({"-action", "install"});
  ASSERT_EQ(finished.exit_code, 0) << finished.err;
  EXPECT_EQ(Installed(), edited);
  EXPECT_FALSE(fs::is_symlink(releases + "/" + State().Current.Directory + "/data"));
  EXPECT_EQ(platform::ReadFile(elsewhere + "/big.pak").value(), theirs);
}

// A release without an index, one whose index does not verify, a server that stops answering
// ranges: the file comes whole, as before, with one line saying why.
TEST_F(LauncherChunks, WithoutAUsableIndexOrRangesTheFileComesWholeWithOneLineSayingWhy) {
  const std::string base = Pack(2'000'000, 6);
  std::string edited = base;
  edited.replace(1'500'000, 8192, testing::Noise(8192, 7));
  struct Fallback {
    const char* what;
    std::function<void()> before_update;
    std::string line;
  } cases[] = {
      {"an index that does not verify",
       [&] {
         std::string bytes = platform::ReadFile(Target(".chunks")).value();
         bytes[bytes.size() - 1] ^= 1;
         testing::WriteFile(Target(".chunks"), bytes);
       },
       "Fetching whole files: the chunk index did not download: download SHA-256 verification "
       "failed\n"},
      {"a server that stops answering ranges after the tail",
       [&] { Serve({.ranges_answered = 1}); },
       "Fetching whole files: the server ignores range requests\n"},
  };
  int round = 0;
  for (const Fallback& c : cases) {
    SCOPED_TRACE(c.what);
    ++round;
    fs::remove_all(Install());
    Serve({});
    PublishPack(fmt::format("1.0.{}", round), base);
    ASSERT_EQ(Launcher({"-action", "install"}).exit_code, 0);
    PublishPack(fmt::format("2.0.{}", round), edited);
    c.before_update();
    auto updated = Launcher({"-action", "install"});
    ASSERT_EQ(updated.exit_code, 0) << updated.err;
    EXPECT_NE(updated.out.find(c.line), std::string::npos) << updated.out;
    EXPECT_EQ(updated.out.find("Chunks fetched"), std::string::npos) << updated.out;
    EXPECT_EQ(Installed(), edited);
    const auto length = static_cast<int64_t>(fs::file_size(Target(".zip")));
    EXPECT_LE(ZipBytes(), Tail() + 2 * length + kHeaderAllowance);
  }

  // A release published before chunk indexes: the fixture's repository has none.
  fs::remove_all(Install());
  testing::WriteLauncherConfig(home_ + "/launcher.json", server_->url(), repo_.trusted_root());
  Publish("prod", "1.0.0", base);
  ASSERT_EQ(Launcher({"-action", "install"}).exit_code, 0);
  auto manifest = Publish("prod", "2.0.0", edited);
  auto updated = Launcher({"-action", "install"});
  ASSERT_EQ(updated.exit_code, 0) << updated.err;
  EXPECT_NE(updated.out.find("Fetching whole files: the release has no chunk index\n"),
            std::string::npos)
      << updated.out;
  EXPECT_EQ(State().Current.Manifest, manifest);
  EXPECT_TRUE(update::verify(Install() + "/releases", State().Current));
}

// A repair fetches only the chunks a damaged pack no longer has; an update cut off midway keeps
// the chunks it verified, and the next run fetches only the rest.
TEST_F(LauncherChunks, ARepairAndACutUpdateFetchOnlyTheChunksStillMissing) {
  const std::string base = Pack(3'000'000, 8);
  PublishPack("1.0.0", base);
  ASSERT_EQ(Launcher({"-action", "install"}).exit_code, 0);
  const archive::ChunkIndex first = Index(static_cast<int64_t>(base.size()));
  const int total = static_cast<int>(first.files.at(0).chunks.size());
  uint32_t largest = 0;
  for (const auto& chunk : first.files.at(0).chunks) {
    largest = std::max(largest, chunk.compressed_length);
  }

  const std::string damaged =
      Install() + "/releases/" + State().Current.Directory + "/data/big.pak";
  std::string bytes = platform::ReadFile(damaged).value();
  for (size_t at : {300'000, 1'400'000, 2'700'000}) bytes.replace(at, 4096, std::string(4096, 'X'));
  fs::permissions(damaged, fs::perms::owner_write, fs::perm_options::add);
  testing::WriteFile(damaged, bytes);
  const int64_t before = ZipBytes();
  auto repaired = Launcher({"-action", "repair"});
  ASSERT_EQ(repaired.exit_code, 0) << repaired.err;
  std::smatch counts;
  const std::string out = repaired.out;
  ASSERT_TRUE(
      std::regex_search(out, counts,
                        std::regex("Chunks fetched: ([0-9]+) of ([0-9]+) \\([0-9.]+ MiB\\), "
                                   "reused: ([0-9]+)\n")))
      << out;
  const int fetched = std::stoi(counts[1]);
  EXPECT_GE(fetched, 3);
  EXPECT_LE(fetched, 6) << "the damaged chunks, and at most the next of each";
  EXPECT_EQ(std::stoi(counts[2]), total);
  EXPECT_EQ(std::stoi(counts[3]), total - fetched);
  EXPECT_LE(ZipBytes() - before, Tail() + kHeaderAllowance + int64_t{fetched} * largest);
  EXPECT_EQ(Installed(), base);

  // Two edits far apart go in two requests; the second is cut.
  std::string edited = base;
  edited.replace(400'000, 8192, testing::Noise(8192, 9));
  edited.replace(2'600'000, 8192, testing::Noise(8192, 10));
  PublishPack("2.0.0", edited);
  const archive::ChunkIndex index = Index(static_cast<int64_t>(edited.size()));
  const Changed changed = ChangedChunks(base, index);
  // The cut falls inside the first changed chunk of the second edit.
  const std::set<Sha256::Digest> had = Digests(base, index.params);
  int64_t cut_at = 0;
  for (const auto& chunk : index.files.at(0).chunks) {
    if (chunk.offset > 2'000'000 && !had.contains(chunk.sha256)) {
      cut_at = PackDataOffset() + chunk.compressed_offset + chunk.compressed_length / 2;
      break;
    }
  }
  ASSERT_GT(cut_at, 0);
  range_server_->CutOnce(".talmora-2.0.0.zip", cut_at);
  auto cut = Launcher({"-action", "install"});
  EXPECT_EQ(cut.exit_code, 1) << cut.out;
  auto resumed = Launcher({"-action", "install"});
  ASSERT_EQ(resumed.exit_code, 0) << resumed.err;
  const std::string resumed_out = resumed.out;
  ASSERT_TRUE(std::regex_search(
      resumed_out, counts, std::regex("Chunks fetched: ([0-9]+) of [0-9]+ .*reused: ([0-9]+)\n")))
      << resumed_out;
  EXPECT_GT(std::stoi(counts[1]), 0);
  EXPECT_LT(std::stoi(counts[1]), changed.chunks) << "the chunks verified before the cut stay";
  EXPECT_EQ(Installed(), edited);
  EXPECT_TRUE(update::verify(Install() + "/releases", State().Current));
}

// Killed at any moment of a chunk-level update, the launcher leaves the old build current or the
// new one, and the next run finishes the update from what the killed ones verified.
TEST_F(LauncherChunks, KilledDuringAChunkLevelUpdateTheNextRunFinishes) {
  using namespace std::chrono_literals;
  const std::string base = Pack(6'000'000, 11);
  PublishPack("1.0.0", base);
  ASSERT_EQ(Launcher({"-action", "install"}).exit_code, 0);
  const auto old_state = State();
  std::string edited = base;
  for (size_t at = 200'000; at + 8192 < edited.size(); at += 450'000) {
    edited.replace(at, 8192, testing::Noise(8192, static_cast<unsigned>(at)));
  }
  PublishPack("2.0.0", edited);
  // A slow server, so that the kills land while chunks arrive.
  testing::TestServer slow(published_);
  const std::string zip = platform::ReadFile(Target(".zip")).value();
  slow.Override("/targets/game/" + fs::path(Target(".zip")).filename().string(),
                [&zip](const httplib::Request&, httplib::Response& res) {
                  res.set_content_provider(zip.size(), "application/zip",
                                           [&zip](size_t at, size_t left, httplib::DataSink& sink) {
                                             std::this_thread::sleep_for(20ms);
                                             return sink.write(zip.data() + at,
                                                               std::min<size_t>(32 << 10, left));
                                           });
                });
  testing::WriteLauncherConfig(home_ + "/launcher.json", slow.url(),
                               published_ + "/metadata/1.root.json");
  for (auto delay : {150ms, 300ms, 450ms, 600ms, 800ms}) {
    testing::ProcessOptions options;
    options.kill_after = delay;
    Launcher({"-action", "install"}, options);
    auto now = State();
    EXPECT_TRUE(now == old_state || now.Current.Manifest.Version == "2.0.0")
        << "killed after " << delay.count() << " ms: neither the old nor the new build";
  }
  auto finished = Launcher({"-action", "install"});
  ASSERT_EQ(finished.exit_code, 0) << finished.err;
  // A kill that came after the update had finished leaves nothing to do.
  EXPECT_TRUE(finished.out.find("Chunks fetched: ") != std::string::npos ||
              finished.out.find("Ready to play: 2.0.0 (reused installed build)") !=
                  std::string::npos ||
              finished.out.ends_with("Up to date: 2.0.0\n"))
      << finished.out;
  EXPECT_EQ(Installed(), edited);
  EXPECT_TRUE(update::verify(Install() + "/releases", State().Current));
}

}  // namespace
}  // namespace talmora
