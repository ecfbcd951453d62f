// Content-defined chunks: where a file is cut depends on its bytes, not on their offsets.
#include "archive/chunker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <set>

#include "support/noise.h"

namespace talmora::archive {
namespace {

// Where each chunk of `lengths` ends, counted from the file's start.
std::vector<int64_t> Ends(const std::vector<uint32_t>& lengths) {
  std::vector<int64_t> ends;
  int64_t at = 0;
  for (uint32_t length : lengths) ends.push_back(at += length);
  return ends;
}

TEST(ChunkerTest, ChunksTileTheFileWithinTheSizesAndTheSameBytesCutAlike) {
  const ChunkParams params = kDefaultChunkParams;
  // Noise, then runs of one byte: the hash never meets its mask in a run, so the maximum cuts.
  const std::string data = testing::Noise(3'000'000, 7) + std::string(600'000, 'x');
  const std::vector<uint32_t> lengths = Chunker::Cut(params, data);
  ASSERT_GT(lengths.size(), 10u);
  EXPECT_EQ(std::accumulate(lengths.begin(), lengths.end(), int64_t{0}),
            static_cast<int64_t>(data.size()));
  for (size_t i = 0; i + 1 < lengths.size(); ++i) {
    EXPECT_GE(lengths[i], params.min_size) << i;
    EXPECT_LE(lengths[i], params.max_size) << i;
  }
  EXPECT_EQ(lengths[lengths.size() - 2], params.max_size) << "a run has no cut point";
  // Near the average in the noise: normalised chunking keeps them between the two masks.
  const int64_t noise_chunks =
      std::ranges::count_if(Ends(lengths), [](int64_t end) { return end <= 3'000'000; });
  const int64_t mean = 3'000'000 / noise_chunks;
  EXPECT_GT(mean, params.avg_size / 2);
  EXPECT_LT(mean, params.avg_size * 2);

  EXPECT_EQ(Chunker::Cut(params, data), lengths) << "the same bytes";
  // However the bytes arrive.
  for (const size_t piece : {size_t{1}, size_t{4093}, size_t{1} << 20}) {
    Chunker chunker(params);
    std::vector<uint32_t> streamed;
    uint32_t length = 0;
    for (size_t at = 0; at < data.size(); at += piece) {
      std::string_view rest = std::string_view(data).substr(at, piece);
      while (!rest.empty()) {
        bool ended = false;
        const size_t taken = chunker.Find(rest, ended);
        length += static_cast<uint32_t>(taken);
        if (ended) streamed.push_back(std::exchange(length, 0));
        rest.remove_prefix(taken);
      }
    }
    if (length > 0) streamed.push_back(length);
    EXPECT_EQ(streamed, lengths) << "in pieces of " << piece;
  }
}

// An edit moves the boundaries of the chunk it falls in and, until the cut points meet again,
// of the next: every boundary after that stays with its bytes, shifted by what the edit added.
TEST(ChunkerTest, AnInsertionOrADeletionMovesNoLaterBoundary) {
  const ChunkParams params = kDefaultChunkParams;
  const std::string old_data = testing::Noise(4'000'000, 11);
  const std::vector<int64_t> old_ends = Ends(Chunker::Cut(params, old_data));
  struct Edit {
    const char* what;
    size_t at;
    size_t removed;
    std::string inserted;
  } edits[] = {
      {"one byte inserted", 1'000'000, 0, "!"},
      {"1 KiB inserted", 2'500'000, 0, testing::Noise(1024, 12)},
      {"300 KiB inserted", 100'000, 0, testing::Noise(300 * 1024, 13)},
      {"one byte deleted", 1'700'000, 1, ""},
      {"8 KiB deleted", 3'000'000, 8192, ""},
      {"8 KiB overwritten", 600'000, 8192, testing::Noise(8192, 14)},
      {"at the start", 0, 0, "header"},
  };
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.what);
    std::string data = old_data;
    data.replace(edit.at, edit.removed, edit.inserted);
    const int64_t shift =
        static_cast<int64_t>(edit.inserted.size()) - static_cast<int64_t>(edit.removed);
    const std::vector<int64_t> new_ends = Ends(Chunker::Cut(params, data));
    // The boundaries of both cuts that lie two maximum chunks past the edit's end.
    const int64_t settled = static_cast<int64_t>(edit.at + edit.inserted.size()) +
                            2 * static_cast<int64_t>(params.max_size);
    std::set<int64_t> old_after, new_after;
    for (int64_t end : old_ends) {
      if (end + shift > settled) old_after.insert(end + shift);
    }
    for (int64_t end : new_ends) {
      if (end > settled) new_after.insert(end);
    }
    ASSERT_FALSE(old_after.empty());
    EXPECT_EQ(new_after, old_after);
    // And the boundaries before the edit's chunk did not move either.
    for (int64_t end : old_ends) {
      if (end + static_cast<int64_t>(params.max_size) >= static_cast<int64_t>(edit.at)) break;
      EXPECT_TRUE(std::ranges::binary_search(new_ends, end)) << end;
    }
  }
}

TEST(ChunkerTest, OnlyParametersACutCanUseAreUsable) {
  struct ParamsCase {
    ChunkParams params;
    bool usable;
  } cases[] = {
      {kDefaultChunkParams, true},
      {{64, 256, 1024}, true},
      {{16 * 1024, 48 * 1024, 256 * 1024}, false},  // the average no power of two
      {{63, 256, 1024}, false},                     // the minimum shorter than the window
      {{1024, 1024, 4096}, false},
      {{1024, 4096, 4096}, false},
      {{1024, 4096, kMaxChunkSizeLimit + 1}, false},
      {{0, 0, 0}, false},
  };
  for (const ParamsCase& c : cases) {
    auto checked = CheckChunkParams(c.params);
    EXPECT_EQ(checked.has_value(), c.usable)
        << c.params.min_size << "/" << c.params.avg_size << "/" << c.params.max_size;
    if (!checked) {
      EXPECT_EQ(checked.error().message(), "chunk parameters " + std::to_string(c.params.min_size) +
                                               "/" + std::to_string(c.params.avg_size) + "/" +
                                               std::to_string(c.params.max_size) +
                                               " are not usable");
    }
  }
}

}  // namespace
}  // namespace talmora::archive
