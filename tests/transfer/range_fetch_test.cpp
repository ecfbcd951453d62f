// Fetching a build's entries by range from a served archive: only what is needed, each file
// verified, and archives that lie about themselves refused within the fetch bound, with the
// same error as when the whole archive is unpacked from disk.
#include "transfer/range_fetch.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "archive/extract.h"
#include "base/sha256.h"
#include "net/http_client.h"
#include "platform/files.h"
#include "support/noise.h"
#include "support/process.h"
#include "support/range_file_server.h"
#include "support/temp_dir.h"
#include "transfer/file_match.h"

namespace talmora::transfer {
namespace {

using archive::ArchiveMap;
using archive::extract;
using archive::kTailRead;
using archive::MappedEntry;

namespace fs = std::filesystem;

// What one fetch may cost beyond the archive and the tail: a few local headers.
constexpr int64_t kOverhead = 4096;

// Builds a real ZIP under srv/, serves it and fetches entries from it into target_. A test calls
// Zip first, then perhaps Mutate, then Fetch, which reads the map and fetches in one go and leaves
// the map, the planned bytes, the progress and the outcome in members for the test to check.
// Extract runs the same archive and manifest through the unpacking from disk, so that both ways
// can be compared.
class RangeFetchTest : public ::testing::Test {
 protected:
  RangeFetchTest() {
    fs::create_directories(dir_ / "srv");
    fs::create_directories(target_);
    big_ = testing::Noise(300 * 1024);
    testing::WriteFile(dir_ / "big", big_);
    // 4 MiB that deflate to very little: the entry that inflates far beyond its signed size of 3
    // bytes in the hostile table.
    testing::WriteFile(dir_ / "zeros", std::string(4 << 20, '\0'));
    manifest_.Schema = 1;
    manifest_.Version = "1";
    manifest_.Platform = "linux-amd64";
    manifest_.Archive = "a.zip";
    manifest_.Entry = "bin/game";
    // Size and digest of what Entries() puts in the archive. The two have to agree, or honest
    // archives would be refused as well.
    manifest_.Files = {{"bin/game", {4, Sha256Hex("GAME")}},
                       {"data/a.pak", {3, Sha256Hex("AAA")}},
                       {"data/big.pak", {static_cast<int64_t>(big_.size()), Sha256Hex(big_)}}};
  }
  // The JSON list for make-zip.py, in archive order: bin/game, `a_pak`, data/big.pak. `a_pak` is
  // pasted in as text, so it may hold two objects separated by a comma, which is how the duplicate
  // and the extra entry get in. big.pak is stored, not deflated, so that an offset in the file is
  // also an offset in its data.
  std::string Entries(const std::string& a_pak = R"({"name":"data/a.pak","data":"AAA"})") {
    return R"([{"name":"bin/game","data":"GAME"},)" + a_pak +
           R"(,{"name":"data/big.pak","file":")" + (dir_ / "big") + R"(","stored":true}])";
  }
  void Zip(const std::string& entries) {
    auto made = testing::RunProcess(
        "/usr/bin/env", {"python3", TALMORA_TEST_SUPPORT "/make-zip.py", archive_, entries});
    ASSERT_EQ(made.exit_code, 0) << made.err;
  }
  // Rewrites the archive in place: it is both the input and the output of the script.
  void Mutate(const std::string& mutation, const std::string& name) {
    auto made = testing::RunProcess(
        "/usr/bin/env",
        {"python3", TALMORA_TEST_SUPPORT "/hostile-zip.py", archive_, archive_, mutation, name});
    ASSERT_EQ(made.exit_code, 0) << made.err;
  }
  // Length and Digest read the file at each call, so after Mutate they describe the changed
  // archive. A hostile archive thus passes as the signed one, and the refusal has to come from its
  // contents.
  int64_t Length() { return static_cast<int64_t>(fs::file_size(archive_)); }
  std::string Digest() { return Sha256Hex(platform::ReadFile(archive_).value()); }

  // Maps the archive and fetches `needed` (everything when empty) into the target directory.
  Status Fetch(std::set<std::string> needed = {}, std::map<std::string, int64_t> partial = {},
               std::string digest = "", testing::RangeFileServer* server = nullptr) {
    net::HttpClient client(net::RepositoryRedirectPolicy(true));
    const std::string url = (server != nullptr ? server : &server_)->url() + "/a.zip";
    auto map = ReadArchiveMap(Context::Background(), client, url, Length(), manifest_);
    if (!map) return Fail(map.error());
    // Kept even when the fetch below fails, for Mapped and for tests that work out expected
    // ranges.
    map_ = *map;
    EntryFetch fetch;
    fetch.url = url;
    fetch.length = Length();
    fetch.digest = digest.empty() ? Digest() : digest;
    fetch.manifest = &manifest_;
    fetch.directory = target_;
    if (needed.empty()) {
      for (const auto& [name, file] : manifest_.Files) needed.insert(name);
      // Only a call without `needed` and without `partial` is a whole-archive fetch. With a
      // partial file the whole archive would bring bytes that are already on disk.
      fetch.whole_archive = partial.empty();
    }
    fetch.needed = needed;
    fetch.partial = partial;
    planned_ = PlannedBytes(*map, fetch);
    progress_ = 0;
    // The callback gets increments, not totals, so they are summed here.
    auto fetched = FetchEntries(Context::Background(), client, *map, fetch,
                                [this](int64_t bytes) { progress_ += bytes; });
    if (!fetched) return Fail(fetched.error());
    outcome_ = *fetched;
    return {};
  }
  // The whole archive unpacked from disk into a fresh directory, as a whole-archive install does.
  Status Extract() {
    // Apart from target_, so that unpacking does not disturb what a test checks about the fetch.
    const std::string whole = dir_ / "whole";
    fs::remove_all(whole);
    fs::create_directories(whole);
    return extract(Context::Background(), archive_, whole, manifest_);
  }
  // The reference points into map_ and is good until the next Fetch replaces it.
  const MappedEntry& Mapped(const std::string& name) {
    for (const auto& entry : map_.entries) {
      if (entry.name == name) return entry;
    }
    throw std::runtime_error("not mapped: " + name);
  }
  std::string Read(const std::string& name) {
    return platform::ReadFile(target_ + "/" + name).value_or("(none)");
  }

  testing::TempDir dir_;
  std::string archive_ = dir_ / "srv/a.zip";
  std::string target_ = dir_ / "unfinished";
  std::string big_;
  release::Manifest manifest_;
  // Its byte counts and ranges add up over the fetches of a test. A test that measures a later
  // fetch has to subtract what was there before.
  testing::RangeFileServer server_{dir_ / "srv"};
  ArchiveMap map_;
  int64_t planned_ = 0;
  int64_t progress_ = 0;
  FetchOutcome outcome_;
};

TEST_F(RangeFetchTest, AFreshFetchTakesTheWholeArchiveOnceAndChecksItsDigest) {
  Zip(Entries());
  ASSERT_TRUE(Fetch());
  EXPECT_EQ(Read("bin/game"), "GAME");
  EXPECT_EQ(Read("data/a.pak"), "AAA");
  EXPECT_EQ(Read("data/big.pak"), big_);
  EXPECT_EQ(planned_, Length());
  // The tail is read first to find the directory, and then the archive from its first byte to its
  // last, so the tail's bytes are paid for twice.
  EXPECT_EQ(server_.bytes("a.zip"), kTailRead + Length());
  // Both ends of an HTTP range are inclusive, hence the length minus one.
  EXPECT_EQ(server_.ranges("a.zip").back(), "bytes=0-" + std::to_string(Length() - 1));

  fs::remove_all(target_);
  fs::create_directories(target_);
  // The archive and its entries are intact and only the expected digest differs, so it is the
  // check over the whole archive that refuses here, not the check of a single file.
  auto wrong = Fetch({}, {}, std::string(64, '0'));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message(), "download SHA-256 verification failed");
}

TEST_F(RangeFetchTest, OnlyTheNeededEntriesAreFetchedAndNeighboursShareARequest) {
  Zip(Entries());
  ASSERT_TRUE(Fetch({"data/a.pak"}));
  EXPECT_EQ(Read("data/a.pak"), "AAA");
  EXPECT_FALSE(fs::exists(target_ + "/bin/game"));
  const MappedEntry& a = Mapped("data/a.pak");
  // One entry costs the tail and its slot, from the local header up to slot_end, and nothing of
  // its neighbours.
  EXPECT_EQ(server_.bytes("a.zip"), kTailRead + (a.slot_end - a.local_offset));
  EXPECT_EQ(planned_, a.slot_end - a.local_offset);

  // bin/game and data/big.pak lie either side of a small gap: one request takes both.
  const int64_t before = server_.bytes("a.zip");
  fs::remove_all(target_);
  fs::create_directories(target_);
  ASSERT_TRUE(Fetch({"bin/game", "data/big.pak"}));
  EXPECT_EQ(Read("bin/game"), "GAME");
  EXPECT_EQ(Read("data/big.pak"), big_);
  auto ranges = server_.ranges("a.zip");
  // The request runs from the start of bin/game to the byte before the central directory. The
  // small data/a.pak in between comes along, which costs less than a second request.
  EXPECT_EQ(ranges.back(), "bytes=0-" + std::to_string(map_.end.directory_offset - 1));
  // The tail counts again, because each Fetch reads the map anew.
  EXPECT_EQ(server_.bytes("a.zip") - before, kTailRead + map_.end.directory_offset);
}

TEST_F(RangeFetchTest, AStoredEntryResumesAtItsByteOffset) {
  Zip(Entries());
  fs::create_directories(target_ + "/data");
  testing::WriteFile(target_ + "/data/big.pak", big_.substr(0, 100'000));
  ASSERT_TRUE(Fetch({"data/big.pak"}, {{"data/big.pak", 100'000}}));
  EXPECT_EQ(Read("data/big.pak"), big_);
  // 307,200 - 100,000 = 207,200 bytes. The plan counts just these; reading the local header comes
  // on top, which is what kOverhead allows for in the upper bound.
  const int64_t rest = static_cast<int64_t>(big_.size()) - 100'000;
  EXPECT_EQ(planned_, rest);
  EXPECT_GE(server_.bytes("a.zip"), kTailRead + rest);
  EXPECT_LE(server_.bytes("a.zip"), kTailRead + rest + kOverhead);

  // Bytes on disk that are not the entry's give a file that fails its check, and it goes.
  testing::WriteFile(target_ + "/data/big.pak", std::string(100'000, 'x'));
  // The fetch itself goes as before, but the digest covers the file from its first byte, so the
  // wrong prefix shows at the end. Deleting the file keeps the next attempt from resuming on it
  // again.
  auto damaged = Fetch({"data/big.pak"}, {{"data/big.pak", 100'000}});
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().message(), "installed file verification failed: data/big.pak");
  EXPECT_FALSE(fs::exists(target_ + "/data/big.pak"));
}

TEST_F(RangeFetchTest, AServerThatIgnoresRangesIsReportedBeforeAnythingIsFetched) {
  Zip(Entries());
  testing::RangeFileServer plain(dir_ / "srv", {.ranges = false});
  net::HttpClient client(net::RepositoryRedirectPolicy(true));
  // The map is read directly, without Fetch: the answer to the tail request already tells that
  // ranges are ignored, so there is no map to fetch with.
  auto ignored =
      ReadArchiveMap(Context::Background(), client, plain.url() + "/a.zip", Length(), manifest_);
  ASSERT_FALSE(ignored);
  EXPECT_TRUE(Is(ignored.error(), kRangesIgnored)) << ignored.error().message();
}

// Some caches answer a few ranges and then the whole file. What the whole answer brings serves
// every file still missing, including a stored file that resumes, and the fetch stops reading
// it after the last of them: files verified before are never fetched again.
TEST_F(RangeFetchTest, AServerThatSwitchesToWholeAnswersAfterAnyNumberOfRangesStaysBounded) {
  // Six files of noise, each larger than the merge gap: needing every other one makes three
  // ranges, then the resumed stored file a fourth.
  std::string entries = "[";
  for (int i = 0; i < 6; ++i) {
    const std::string name = "data/f" + std::to_string(i) + ".pak";
    // Sizes run from 102,400 to 102,405 bytes, so no two of these files have the same size.
    const std::string content = testing::Noise(100 * 1024 + static_cast<size_t>(i));
    testing::WriteFile(dir_ / ("f" + std::to_string(i)), content);
    manifest_.Files[name] = {static_cast<int64_t>(content.size()), Sha256Hex(content)};
    entries +=
        R"({"name":")" + name + R"(","file":")" + (dir_ / ("f" + std::to_string(i))) + R"("},)";
  }
  // `entries` ends with a comma and substr(1) drops the opening bracket of the second list, which
  // makes one JSON list of the two.
  Zip(entries + Entries().substr(1));
  const std::set<std::string> needed{"data/f0.pak", "data/f2.pak", "data/f4.pak", "data/big.pak"};
  const std::map<std::string, int64_t> partial{{"data/big.pak", 100'000}};
  // The tail is range 1; then f0, f2, f4 and the resumed file's header and rest.
  for (int answered = 1; answered <= 7; ++answered) {
    SCOPED_TRACE("ranges answered: " + std::to_string(answered));
    fs::remove_all(target_);
    fs::create_directories(target_ + "/data");
    // The partial file is put back in each round, since the round before completed it.
    testing::WriteFile(target_ + "/data/big.pak", big_.substr(0, 100'000));
    testing::RangeFileServer switching(dir_ / "srv", {.ranges_answered = answered});
    auto fetched = Fetch(needed, partial, "", &switching);
    ASSERT_TRUE(fetched) << fetched.error().message();
    for (const auto& name : needed) {
      const auto& file = manifest_.Files.at(name);
      EXPECT_TRUE(fileMatches(target_ + "/" + name, file.Size, file.SHA256)) << name;
    }
    // A whole answer contains f1 too, but it was not asked for and must not be written.
    EXPECT_FALSE(fs::exists(target_ + "/data/f1.pak"));
    EXPECT_EQ(outcome_.files, 4);
    // The ranges taken before the switch, then at most the archive once.
    EXPECT_LE(outcome_.bytes_fetched, planned_ + Length() + kOverhead);
    // Bytes read only to get past other entries are left out of the progress, though bytes_fetched
    // includes them. Otherwise a progress bar would run past the planned total after the switch.
    EXPECT_LE(progress_, planned_ + kOverhead) << "only what the needed entries lack counts";
    EXPECT_GE(progress_, planned_ - kOverhead);
  }
}

TEST_F(RangeFetchTest, AZip64ArchiveIsReadLikeAnyOther) {
  Zip(Entries());
  auto rewritten = testing::RunProcess(
      "/usr/bin/env", {"python3", TALMORA_TEST_SUPPORT "/zip64.py", archive_, archive_});
  ASSERT_EQ(rewritten.exit_code, 0) << rewritten.err;
  ASSERT_TRUE(Fetch({"data/big.pak", "data/a.pak"})) << "a part";
  EXPECT_EQ(Read("data/big.pak"), big_);
  EXPECT_EQ(Read("data/a.pak"), "AAA");
  EXPECT_EQ(Read("bin/game"), "(none)");
  // The target still holds the two files of the partial fetch, so a whole fetch has to cope with
  // entries that are already there.
  auto whole = Fetch();
  ASSERT_TRUE(whole) << whole.error().message();
  EXPECT_EQ(Read("bin/game"), "GAME");
}

// One table for both ways a build arrives: by range from the server, and unpacked from the whole
// archive on disk. The same archive fails alike, with the same error.
TEST_F(RangeFetchTest, HostileContainersAreRefusedAlikeByRangeAndFromDiskWithinTheFetchBound) {
  // The same three entries as Entries(), but with data/a.pak at the end of the list, for the case
  // with trailing bytes.
  const std::string a_pak_last =
      R"([{"name":"bin/game","data":"GAME"},{"name":"data/big.pak","file":")" + (dir_ / "big") +
      R"(","stored":true},{"name":"data/a.pak","data":"AAA"}])";
  struct Case {
    std::string what;
    std::string entries;  // "" for the honest list
    // An empty mutation leaves the archive as Zip made it; the fault then lies in `entries` or
    // comes from zip64.py.
    std::string mutation, name;
    std::string message;
    // Runs zip64.py with `name` as a further argument, where the test of an honest Zip64 archive
    // passes none.
    bool zip64 = false;
  } cases[] = {
      {"an entry outside the signed length", "", "outside", "data/a.pak",
       "ZIP entry \"data/a.pak\" lies outside the signed archive"},
      {"a size that lies", "", "size", "data/a.pak",
       "ZIP differs from signed manifest: \"data/a.pak\""},
      {"a name alias", "", "alias", "data/a.pak",
       "ZIP differs from signed manifest: \"data/a.paK\""},
      {"a duplicate",
       Entries(R"({"name":"data/a.pak","data":"AAA"},{"name":"data/a.pak","data":"AAA"})"), "", "",
       "ZIP differs from signed manifest: \"data/a.pak\""},
      {"an extra entry",
       Entries(R"({"name":"data/a.pak","data":"AAA"},{"name":"bin/evil.so","data":"x"})"), "", "",
       "ZIP differs from signed manifest: \"bin/evil.so\""},
      {"a central directory larger than the archive", "", "directory", "data/a.pak",
       "ZIP central directory lies outside the signed archive"},
      {"an unknown method", "", "method", "data/a.pak",
       "ZIP entry \"data/a.pak\" uses an unsupported method"},
      {"a local name that differs from the central one", "", "local-name", "data/a.pak",
       "ZIP local header differs from the central directory: \"data/a.pak\""},
      {"an encrypted flag in the local header only", "", "local-encrypted", "data/a.pak",
       "ZIP local header differs from the central directory: \"data/a.pak\""},
      {"zip64 sizes that disagree", "", "", "data/a.pak",
       "ZIP local header differs from the central directory: \"data/a.pak\"", true},
      {"bytes after the end of a deflate stream", a_pak_last, "trailing", "data/a.pak",
       "installed file verification failed: data/a.pak"},
      {"an endless deflate stream",
       Entries(R"({"name":"data/a.pak","file":")" + (dir_ / "zeros") + R"("})"), "size-small",
       "data/a.pak", "installed file verification failed: data/a.pak"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(target_);
    fs::create_directories(target_);
    // Zip writes the archive anew, so a mutation does not carry over into the next case.
    Zip(c.entries.empty() ? Entries() : c.entries);
    if (!c.mutation.empty()) Mutate(c.mutation, c.name);
    if (c.zip64) {
      auto rewritten = testing::RunProcess(
          "/usr/bin/env",
          {"python3", TALMORA_TEST_SUPPORT "/zip64.py", archive_, archive_, c.name});
      ASSERT_EQ(rewritten.exit_code, 0) << rewritten.err;
    }
    // Taken for each case, as the server goes on counting through the whole table.
    const int64_t before = server_.bytes("a.zip");
    auto refused = Fetch();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), c.message);
    // At most the archive once, the tail and a few headers. This is what catches a reader that
    // follows a false size or offset and keeps on requesting.
    EXPECT_LE(server_.bytes("a.zip") - before, Length() + kTailRead + kOverhead);
    EXPECT_FALSE(fs::exists(target_ + "/data/a.pak")) << "no file of a refused entry stays";
    auto unpacked = Extract();
    ASSERT_FALSE(unpacked);
    // Comparing with the same message as above is what keeps the two ways from drifting apart in
    // what they report.
    EXPECT_EQ(unpacked.error().message(), c.message) << "from the whole archive on disk";
  }
}

TEST_F(RangeFetchTest, WhatIsNoZipArchiveIsRefusedAlikeByRangeAndFromDisk) {
  // The second case is the signature of an end record with nothing after it: four bytes, too short
  // to be a record, so it counts as having none. The empty file has a message of its own.
  const std::pair<std::string, std::string> cases[] = {
      {std::string(300'000, 'z'), "unreadable ZIP archive: no end record"},
      {"PK\x05\x06", "unreadable ZIP archive: no end record"},
      {"", "unreadable ZIP archive: an empty archive"},
  };
  for (const auto& [bytes, message] : cases) {
    // The size is part of the trace because two of the cases expect the same message.
    SCOPED_TRACE(message + " (" + std::to_string(bytes.size()) + " bytes)");
    // Written straight to the served path, without Zip, since make-zip.py would produce a valid
    // archive.
    testing::WriteFile(archive_, bytes);
    auto refused = Fetch();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), message);
    auto unpacked = Extract();
    ASSERT_FALSE(unpacked);
    EXPECT_EQ(unpacked.error().message(), message);
  }
}

}  // namespace
}  // namespace talmora::transfer
