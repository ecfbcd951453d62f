// The chunk index as a client reads it: everything it relies on is checked before use.
#include "archive/chunk_index.h"

#include <gtest/gtest.h>

#include <functional>

namespace talmora::archive {
namespace {

// `bin/game` is in the manifest but not in Sound, so it shows what looking up a file without
// chunks gives. The other two sizes are the sums of Sound's chunk lengths, 70'000 + 30'000 +
// 100'000 = 200'000 and 70'000; they have to change together.
release::Manifest TwoFiles() {
  release::Manifest manifest;
  manifest.Files["data/a.pak"] = {200'000, std::string(64, 'a')};
  manifest.Files["data/b.pak"] = {70'000, std::string(64, 'b')};
  manifest.Files["bin/game"] = {10, std::string(64, 'c')};
  return manifest;
}

// Chunks of `lengths` tiling a file, their compressed bytes one after another at half length.
ChunkedFile Tiled(const std::string& path, const std::vector<uint32_t>& lengths) {
  // The size starts at 0 and doubles as the running offset: a chunk begins where the size stood
  // before its own length was added.
  ChunkedFile file{path, 0, {}};
  int64_t compressed = 0;
  for (uint32_t length : lengths) {
    FileChunk chunk{file.size, length, compressed, length / 2, {}};
    // The chunk's number in the first hash byte keeps the chunks of one file apart, so the
    // comparison after a round trip notices hashes that changed places.
    chunk.sha256[0] = static_cast<uint8_t>(file.chunks.size());
    file.chunks.push_back(chunk);
    file.size += length;
    compressed += length / 2;
  }
  return file;
}

// The valid index that the cases below spoil. In data/a.pak the chunks start at 0, 70'000 and
// 100'000, and their compressed bytes at 0, 35'000 and 50'000, ending at 100'000; those of
// data/b.pak end at 35'000.
ChunkIndex Sound() {
  return {kDefaultChunkParams,
          {Tiled("data/a.pak", {70'000, 30'000, 100'000}), Tiled("data/b.pak", {70'000})}};
}

TEST(ChunkIndexTest, AnIndexReadsBackAsWritten) {
  const ChunkIndex index = Sound();
  // Both paths have 10 bytes, so the sum below is 24 + 48 + 224 = 296.
  const std::string bytes = EncodeChunkIndex(index);
  // 8 + 16 of header; per file 2 + path + 8 + 4; 56 a chunk.
  EXPECT_EQ(bytes.size(), 24u + (14 + 10) * 2 + 56 * 4);
  auto read = DecodeChunkIndex(bytes, TwoFiles());
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(*read, index);
  // Addresses are compared: Find has to point into the index itself, not at a copy.
  EXPECT_EQ(read->Find("data/b.pak"), &read->files[1]);
  EXPECT_EQ(read->Find("bin/game"), nullptr);
  // An index may leave out files of the manifest, even all of them.
  auto empty = DecodeChunkIndex(EncodeChunkIndex({kDefaultChunkParams, {}}), TwoFiles());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->files.empty());
}

TEST(ChunkIndexTest, HostileIndexesAreRefusedWithTheirReason) {
  using Change = std::function<void(ChunkIndex&)>;
  // The exact message tells which check refused the index, so a change should leave the checks
  // that run earlier satisfied. The file of 69'999 bytes tiles itself and fails against the
  // manifest alone; a maximum of 99'999 is still a usable parameter, but one less than the chunk
  // of 100'000.
  struct HostileCase {
    const char* what;
    Change change;
    std::string message;
  } cases[] = {
      {"a gap", [](ChunkIndex& i) { i.files[0].chunks[1].offset += 1; },
       "the chunks of \"data/a.pak\" do not tile the file"},
      {"a chunk overlapping the one before",
       [](ChunkIndex& i) { i.files[0].chunks[2].offset -= 1; },
       "the chunks of \"data/a.pak\" do not tile the file"},
      {"short of the end", [](ChunkIndex& i) { i.files[0].chunks[2].length -= 1; },
       "the chunks of \"data/a.pak\" do not tile the file"},
      {"past the end", [](ChunkIndex& i) { i.files[1].chunks[0].length += 1; },
       "the chunks of \"data/b.pak\" do not tile the file"},
      {"an empty chunk",
       [](ChunkIndex& i) {
         // The chunk starts where the file ends and its compressed offset lies past the 35'000
         // already used, so its length of 0 is what gets it refused.
         i.files[1].chunks.push_back({70'000, 0, 40'000, 0, {}});
       },
       "the chunks of \"data/b.pak\" do not tile the file"},
      {"an offset that wraps",
       [](ChunkIndex& i) { i.files[0].chunks[0].offset = int64_t{1} << 62; },
       "the chunks of \"data/a.pak\" do not tile the file"},
      {"overlapping compressed ranges",
       [](ChunkIndex& i) { i.files[0].chunks[1].compressed_offset -= 1; },
       "the compressed chunks of \"data/a.pak\" overlap or are out of order"},
      {"compressed ranges out of order",
       [](ChunkIndex& i) {
         // Chunk 0 now claims 50'000 to 85'000, and chunk 1 at 35'000 starts before that end.
         std::swap(i.files[0].chunks[0].compressed_offset, i.files[0].chunks[2].compressed_offset);
       },
       "the compressed chunks of \"data/a.pak\" overlap or are out of order"},
      {"a compressed chunk far longer than its bytes",
       [](ChunkIndex& i) { i.files[0].chunks[2].compressed_length = 200'000; },
       "a compressed chunk of \"data/a.pak\" is too long"},
      {"a chunk longer than the maximum", [](ChunkIndex& i) { i.params.max_size = 99'999; },
       "a chunk of \"data/a.pak\" is longer than the maximum"},
      {"an unknown path", [](ChunkIndex& i) { i.files[1].path = "data/c.pak"; },
       "\"data/c.pak\" is not a file of the manifest"},
      {"another size", [](ChunkIndex& i) { i.files[1] = Tiled("data/b.pak", {69'999}); },
       "\"data/b.pak\" has another size than the manifest"},
      {"a file twice", [](ChunkIndex& i) { i.files.push_back(i.files[1]); },
       "\"data/b.pak\" is listed twice"},
      {"unusable parameters", [](ChunkIndex& i) { i.params.avg_size = 60'000; },
       "chunk parameters 16384/60000/262144 are not usable"},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts from a fresh index, or the changes would add up. EncodeChunkIndex has to write the
    // spoiled index as it stands, because the refusal expected here is the decoder's.
    ChunkIndex index = Sound();
    c.change(index);
    auto read = DecodeChunkIndex(EncodeChunkIndex(index), TwoFiles());
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message(), "chunk index: " + c.message);
  }

  const std::string sound = EncodeChunkIndex(Sound());
  // These cases spoil the encoded bytes instead. The cut at 20 passes the 8 bytes of magic but
  // stops inside the 24 of header. The oversized input also has bytes after the last file, so the
  // size limit has to be checked first.
  struct BytesCase {
    const char* what;
    std::string bytes;
    std::string message;
  } byte_cases[] = {
      {"another magic", "TALCHK2\n" + sound.substr(8), "not a chunk index"},
      {"nothing", "", "not a chunk index"},
      {"cut in the header", sound.substr(0, 20), "cut short"},
      {"cut in a chunk", sound.substr(0, sound.size() - 1), "cut short"},
      {"more chunks than bytes",
       [&] {
         std::string bytes = sound;
         // The count sits at 24 + 2 + 10 + 8 = 44. With one of its four bytes at 0xff it claims at
         // least 255 chunks, or 14'280 bytes, where the whole index has 296.
         bytes[24 + 2 + 10 + 8] = '\xff';  // the first file's chunk count
         return bytes;
       }(),
       "cut short"},
      {"bytes after the last file", sound + "x", "bytes after the last file"},
      {"oversized", sound + std::string(kMaxChunkIndexBytes, '\0'), "larger than 67108864 bytes"},
  };
  for (const BytesCase& c : byte_cases) {
    SCOPED_TRACE(c.what);
    auto read = DecodeChunkIndex(c.bytes, TwoFiles());
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message(), "chunk index: " + c.message);
  }
}

TEST(ChunkIndexTest, CompressedRangesMustLieInTheirEntries) {
  const ChunkIndex index = Sound();
  const int64_t a_end = 100'000, b_end = 35'000;  // the half lengths, added up
  // An entry may be longer than its chunks need, by 9 bytes in the second case, but one byte less
  // than the last chunk's end is refused.
  struct EntryCase {
    int64_t a_size;
    int64_t b_size;
    bool with_b;
    std::string message;  // empty: accepted
  } cases[] = {
      {a_end, b_end, true, ""},
      {a_end + 9, b_end + 9, true, ""},
      {a_end - 1, b_end, true, "a compressed chunk of \"data/a.pak\" lies outside its entry"},
      {a_end, b_end - 1, true, "a compressed chunk of \"data/b.pak\" lies outside its entry"},
      {a_end, b_end, false, "\"data/b.pak\" is not in the archive"},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.message);
    ArchiveMap map;
    map.entries.push_back({.name = "data/a.pak", .compressed_size = c.a_size});
    if (c.with_b) map.entries.push_back({.name = "data/b.pak", .compressed_size = c.b_size});
    auto checked = CheckChunksInEntries(index, map);
    if (c.message.empty()) {
      EXPECT_TRUE(checked) << checked.error().message();
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().message(), "chunk index: " + c.message);
    }
  }
}

}  // namespace
}  // namespace talmora::archive
