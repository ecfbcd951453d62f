// The archive writer, judged by what reads its archives: our own directory reader and unpacker,
// and Info-ZIP's unzip.
#include "archive/zip_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>

#include "archive/chunk_inflate.h"
#include "archive/deflater.h"
#include "archive/extract.h"
#include "archive/zip_directory.h"
#include "archive/zip_entry_kind.h"
#include "base/sha256.h"
#include "platform/files.h"
#include "support/noise.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace talmora::archive {
namespace {

namespace fs = std::filesystem;

// Hands its bytes over in blocks, as a file would, and counts the passes; a second pass gives
// `second` when that is set.
class BytesSource final : public EntrySource {
 public:
  explicit BytesSource(std::string bytes, std::optional<std::string> second = std::nullopt)
      : bytes_(std::move(bytes)), second_(std::move(second)) {}

  // An error from the sink ends the pass and is returned unchanged. For empty content the sink is
  // not called at all, but the pass still counts.
  Status Read(const std::function<Status(std::string_view)>& sink) override {
    ++passes_;
    // The counter has already gone up, so the first pass sees 1 and gets `bytes_`. Both arms name
    // members of the same type, so the view refers to the member and not to a temporary string.
    std::string_view rest = passes_ > 1 && second_ ? *second_ : bytes_;
    while (!rest.empty()) {
      const std::string_view block = rest.substr(0, 64 * 1024);
      if (auto sent = sink(block); !sent) return sent;
      rest.remove_prefix(block.size());
    }
    return {};
  }
  int passes() const { return passes_; }

 private:
  std::string bytes_;
  std::optional<std::string> second_;
  int passes_ = 0;
};

// Carries the input together with what the writer should make of it: the method it settles on and
// how often it has to read the source.
struct Case {
  std::string name;
  std::string content;
  uint16_t method;
  int passes;  // 2: deflated first, then stored because that did not pay
};

// For 100'000 bytes the writer asks for a saving of about 1'563. The 1'000 zeros of
// data/nearly.bin cannot give that, the 10'000 of data/partly.bin can. The accented name is there
// for the UTF-8 flag, and the empty file for being stored after a single pass.
std::vector<Case> Cases() {
  std::string text;
  for (int i = 0; text.size() < 200'000; ++i) text += "line " + std::to_string(i) + " of the map\n";
  return {
      {"bin/game", "#!/bin/sh\necho game\n", kStored, 2},  // too short to get shorter
      {"data/empty", "", kStored, 1},
      {"data/level.pak", std::string(300'000, 'L'), kDeflated, 1},
      {"data/movie.bik", testing::Noise(300'000, 1), kStored, 2},
      // Deflating must save 1/64 of the size: 1% of zeros does not, 10% does.
      {"data/nearly.bin", testing::Noise(99'000, 2) + std::string(1'000, '\0'), kStored, 2},
      {"data/partly.bin", testing::Noise(90'000, 3) + std::string(10'000, '\0'), kDeflated, 1},
      {"données/carte été.txt", text, kDeflated, 1},
  };
}

// Takes sizes and hashes from the cases themselves, so unpacking against it checks the archive's
// contents from end to end.
release::Manifest ManifestOf(const std::vector<Case>& cases) {
  release::Manifest manifest;
  manifest.Entry = "bin/game";
  for (const Case& c : cases) {
    manifest.Files[c.name] = {static_cast<int64_t>(c.content.size()), Sha256Hex(c.content)};
  }
  return manifest;
}

// Writes `cases` in their order; gives the passes each source saw.
std::vector<int> WriteCases(const std::string& out, const std::vector<Case>& cases,
                            ZipWriterOptions options = {}) {
  auto writer = ZipWriter::Create(out, options);
  EXPECT_TRUE(writer) << writer.error().message();
  std::vector<int> passes;
  for (const Case& c : cases) {
    // A new source for each entry, so its counter gives the passes of that entry alone.
    BytesSource source(c.content);
    auto added = writer->Add(c.name, static_cast<int64_t>(c.content.size()),
                             c.name == "bin/game" ? 0700 : 0600, source);
    EXPECT_TRUE(added) << added.error().message();
    passes.push_back(source.passes());
  }
  // The archive is complete only after this; a writer destroyed without it leaves no file, as the
  // last test checks.
  auto finished = writer->Finish();
  EXPECT_TRUE(finished) << finished.error().message();
  return passes;
}

struct ReadBack {
  ZipEnd end;
  std::vector<ZipEntry> entries;
};

// Goes the way a reader has to: the end record first, which says where the directory lies, then
// that slice alone. The whole archive is passed as the bytes to search, so its length is also the
// file size.
ReadBack ReadDirectory(const std::string& archive) {
  const std::string bytes = platform::ReadFile(archive).value();
  auto end = ReadZipEnd(bytes, static_cast<int64_t>(bytes.size()));
  EXPECT_TRUE(end) << end.error().message();
  auto entries = ReadZipDirectory(bytes.substr(static_cast<size_t>(end->directory_offset),
                                               static_cast<size_t>(end->directory_size)),
                                  *end);
  EXPECT_TRUE(entries) << entries.error().message();
  return {*end, *entries};
}

class ZipWriterTest : public ::testing::Test {
 protected:
  // Whatever the writer leaves in the directory it writes to.
  std::vector<std::string> Left() const {
    // Names at the top level only, enough to see an archive or temporary file written beside
    // `out_`.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // Declared before `out_`, which is built from it.
  testing::TempDir dir_;
  std::string out_ = dir_ / "a.zip";
};

TEST_F(ZipWriterTest, ArchivesAreReadAsWrittenByOurReaderAndUnpackerAndByUnzip) {
  const std::vector<Case> cases = Cases();
  const release::Manifest manifest = ManifestOf(cases);
  // The same cases in both record formats: the readers must see no difference but the zip64 end
  // record.
  for (const bool zip64 : {false, true}) {
    SCOPED_TRACE(zip64 ? "zip64 forced" : "zip64 where needed");
    fs::remove_all(out_);
    const std::vector<int> passes = WriteCases(out_, cases, {.force_zip64 = zip64});

    const ReadBack read = ReadDirectory(out_);
    EXPECT_EQ(read.end.entries, static_cast<int64_t>(cases.size()));
    const std::string tail = platform::ReadFile(out_).value();
    // Searches the whole archive for the signature of the zip64 end record. Seven small files do
    // not need one, so without the option it has to be absent.
    EXPECT_EQ(tail.find("PK\x06\x06") != std::string::npos, zip64) << "zip64 end record";
    ASSERT_EQ(read.entries.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
      const Case& c = cases[i];
      // The directory lists the entries in the order they were added, so the index of a case is
      // also that of its entry.
      const ZipEntry& entry = read.entries[i];
      SCOPED_TRACE(c.name);
      EXPECT_EQ(entry.name, c.name);
      EXPECT_EQ(entry.method, c.method);
      EXPECT_EQ(passes[i], c.passes);
      EXPECT_EQ((entry.flags & kUtf8Name) != 0, c.name.starts_with("données"));
      // The upper 16 bits hold the Unix mode, where 0100000 marks a regular file: 0700 passed to
      // Add comes back as 0100700.
      EXPECT_EQ(entry.attributes >> 16, c.name == "bin/game" ? 0100700u : 0100600u);
      const ZipEntryKind kind = KindOfZipEntry(entry.name, entry.creator, entry.attributes);
      EXPECT_FALSE(kind.directory || kind.special);
    }

    const std::string target = dir_ / "build";
    // The second round unpacks to the same place and must not find the files of the first.
    fs::remove_all(target);
    fs::create_directories(target);
    auto extracted = extract(Context::Background(), out_, target, manifest);
    ASSERT_TRUE(extracted) << extracted.error().message();
    for (const Case& c : cases)
      EXPECT_EQ(platform::ReadFile(target + "/" + c.name).value(), c.content);

    // Testing with -t inflates the entries and compares their CRCs, which checks the archive with
    // code that is not ours.
    auto tested = testing::RunProcess("/usr/bin/unzip", {"-t", out_});
    EXPECT_EQ(tested.exit_code, 0) << tested.out << tested.err;
    EXPECT_NE(tested.out.find("No errors detected in compressed data"), std::string::npos)
        << tested.out;
  }
}

// Nothing that differs between two runs, such as the time or the output's name, may get into the
// archive.
TEST_F(ZipWriterTest, TheSameFilesGiveTheSameBytes) {
  WriteCases(dir_ / "first.zip", Cases());
  WriteCases(dir_ / "second.zip", Cases());
  EXPECT_EQ(platform::ReadFile(dir_ / "first.zip").value(),
            platform::ReadFile(dir_ / "second.zip").value());
}

// A file stored after deflating it did not pay is read twice: the archive holds, and its CRC
// covers, what the second pass gave.
TEST_F(ZipWriterTest, AStoredEntryHoldsWhatItsLastPassGave) {
  // Two different noises of equal length: neither is worth deflating, so a second pass takes
  // place, and both match the size given to Add.
  const std::string first = testing::Noise(100'000, 4), second = testing::Noise(100'000, 5);
  {
    auto writer = ZipWriter::Create(out_);
    ASSERT_TRUE(writer);
    BytesSource source(first, second);
    ASSERT_TRUE(writer->Add("bin/game", 100'000, 0700, source));
    ASSERT_TRUE(writer->Finish());
  }
  release::Manifest manifest;
  manifest.Entry = "bin/game";
  // The hash is that of the second pass. An archive holding the first would fail here, and one
  // with the CRC of the first would fail in unzip below.
  manifest.Files["bin/game"] = {100'000, Sha256Hex(second)};
  const std::string target = dir_ / "build";
  fs::create_directories(target);
  auto extracted = extract(Context::Background(), out_, target, manifest);
  ASSERT_TRUE(extracted) << extracted.error().message();
  auto tested = testing::RunProcess("/usr/bin/unzip", {"-t", out_});
  EXPECT_EQ(tested.exit_code, 0) << tested.out;
}

// Deflated in one pass, with no chunk points.
int64_t PlainDeflatedSize(std::string_view content) {
  // The sink only counts. The size is read after Finish, since a deflater holds back output until
  // then; the chain of && stops at the first step that fails.
  int64_t size = 0;
  auto deflater = Deflater::Create([&](std::string_view out) -> Status {
    size += static_cast<int64_t>(out.size());
    return {};
  });
  EXPECT_TRUE(deflater && deflater->Write(content) && deflater->Finish());
  return size;
}

// An entry written in chunks stays one ordinary entry for every reader and compresses as well as
// one without chunks; each chunk's compressed bytes, where the writer says they lie, inflate to
// the chunk's bytes given the 32 KiB of the file before it.
TEST_F(ZipWriterTest, ChunksOfAnEntryInflateFromTheirPlaceAndTheArchiveStaysOrdinary) {
  std::string text;
  for (int i = 0; text.size() < 1'500'000; ++i) text += "row " + std::to_string(i * 7919) + ";";
  // data/half.pak mixes chunks that shrink with chunks of noise in one deflated entry.
  // data/movie.bik is read twice, so its list must hold the chunks of one pass and not of both.
  const std::vector<Case> cases = {
      {"bin/game", "#!/bin/sh\n", kStored, 2},
      {"data/half.pak", text + testing::Noise(1'500'000, 21), kDeflated, 1},
      {"data/movie.bik", testing::Noise(1'200'000, 22), kStored, 2},
      {"data/text.pak", text, kDeflated, 1},
  };
  // The writer fills these lists through pointers. A std::map does not move its elements when
  // others are added, so a pointer taken for one entry stays good.
  std::map<std::string, std::vector<FileChunk>> chunks;
  {
    auto writer = ZipWriter::Create(out_);
    ASSERT_TRUE(writer);
    for (const Case& c : cases) {
      BytesSource source(c.content);
      // bin/game is below the limit and gets a null pointer, the way to ask for no chunks. The
      // map's operator[] runs only for the other three, hence the size of 3 checked later.
      const bool cut = c.content.size() >= 1'000'000;
      ASSERT_TRUE(writer->Add(c.name, static_cast<int64_t>(c.content.size()), 0600, source,
                              cut ? &chunks[c.name] : nullptr));
    }
    ASSERT_TRUE(writer->Finish());
  }
  auto tested = testing::RunProcess("/usr/bin/unzip", {"-t", out_});
  EXPECT_EQ(tested.exit_code, 0) << tested.out << tested.err;
  const std::string target = dir_ / "build";
  fs::create_directories(target);
  auto extracted = extract(Context::Background(), out_, target, ManifestOf(cases));
  ASSERT_TRUE(extracted) << extracted.error().message();

  const std::string archive = platform::ReadFile(out_).value();
  const ReadBack read = ReadDirectory(out_);
  ASSERT_EQ(chunks.size(), 3u);
  for (const ZipEntry& entry : read.entries) {
    if (!chunks.contains(entry.name)) continue;
    SCOPED_TRACE(entry.name);
    const Case& c = *std::ranges::find(cases, entry.name, &Case::name);
    EXPECT_EQ(entry.method, c.method);
    const std::vector<FileChunk>& list = chunks[entry.name];
    // Just the count is compared with a cut of the plain content; offsets, lengths and hashes are
    // checked chunk by chunk below.
    EXPECT_EQ(Chunker::Cut(kDefaultChunkParams, c.content).size(), list.size());
    // A local header has 30 fixed bytes, with the name's length at 26 and the extra field's at 28;
    // the data follows both. The lengths come from the local header because the central directory
    // may carry another extra field.
    const size_t data_at = static_cast<size_t>(entry.local_offset) + 30 +
                           Little(archive, static_cast<size_t>(entry.local_offset) + 26, 2) +
                           Little(archive, static_cast<size_t>(entry.local_offset) + 28, 2);
    int64_t offset = 0, compressed = 0;
    for (const FileChunk& chunk : list) {
      // The chunks tile the file, and their compressed bytes the entry's data.
      ASSERT_EQ(chunk.offset, offset);
      ASSERT_EQ(chunk.compressed_offset, compressed);
      offset += chunk.length;
      compressed += chunk.compressed_length;
      const std::string bytes = c.content.substr(static_cast<size_t>(chunk.offset), chunk.length);
      Sha256 hash;
      hash.Update(bytes);
      EXPECT_EQ(chunk.sha256, hash.Finish());
      const std::string_view packed = std::string_view(archive).substr(
          data_at + static_cast<size_t>(chunk.compressed_offset), chunk.compressed_length);
      if (entry.method == kStored) {
        EXPECT_EQ(packed, bytes);
      } else {
        // The first chunk has nothing before it, and one that starts early has less than 32 KiB:
        // at offset 20'000 it gets 20'000 bytes, at 100'000 those from 67'232 on. The clamp to 0
        // keeps the start from going negative.
        const size_t before_from =
            static_cast<size_t>(std::max<int64_t>(0, chunk.offset - kChunkDictionarySize));
        auto inflated =
            InflateChunk(packed, chunk.length,
                         std::string_view(c.content).substr(
                             before_from, static_cast<size_t>(chunk.offset) - before_from));
        ASSERT_TRUE(inflated) << inflated.error().message() << " at " << chunk.offset;
        EXPECT_EQ(*inflated, bytes) << chunk.offset;
      }
    }
    EXPECT_EQ(offset, static_cast<int64_t>(c.content.size()));
    // With the running check above this leaves no byte of the entry outside a chunk, neither
    // between two of them nor after the last.
    EXPECT_EQ(compressed, entry.compressed_size);
    if (entry.method == kDeflated) {
      // Chunk points may cost half a percent: where the plain stream has 1'000'000 bytes, up to
      // 1'005'000 are accepted.
      EXPECT_LE(entry.compressed_size, PlainDeflatedSize(c.content) * 1005 / 1000);
    }
  }
  // A chunk's bytes do not inflate to another length, nor from the middle of a chunk.
  const FileChunk& second = chunks["data/text.pak"][1];
  const ZipEntry& text_entry = *std::ranges::find(read.entries, "data/text.pak", &ZipEntry::name);
  // Counts the name but no extra field, so it holds as long as the writer puts none in this local
  // header; the loop above reads both lengths.
  const size_t text_at = static_cast<size_t>(text_entry.local_offset) + 30 + text_entry.name.size();
  const std::string_view packed = std::string_view(archive).substr(
      text_at + static_cast<size_t>(second.compressed_offset), second.compressed_length);
  // All the text before the chunk, not cut down to 32 KiB as in the loop.
  const std::string_view before =
      std::string_view(text).substr(0, static_cast<size_t>(second.offset));
  EXPECT_EQ(InflateChunk(packed, second.length + 1, before).error().message(),
            "chunk inflates to other than " + std::to_string(second.length + 1) + " bytes");
  // Without its first 7 bytes the data starts at an arbitrary place in the stream. What breaks
  // there is not fixed, so no message is compared.
  EXPECT_FALSE(InflateChunk(packed.substr(7), second.length, before));
}

// A failure, or a writer given up before Finish, leaves nothing in the directory: no archive,
// no temporary file. After a failure the writer only repeats it.
TEST_F(ZipWriterTest, AFailureLeavesNothingBehind) {
  // Hands over four bytes before it fails, so the writer is already inside the entry. The source's
  // error has to come back word for word, without the entry's name in front.
  struct Failing final : EntrySource {
    Status Read(const std::function<Status(std::string_view)>& sink) override {
      if (auto sent = sink("part"); !sent) return sent;
      return Fail("read data/a.pak: input/output error");
    }
  } failing;
  // Nine, eleven and ten bytes against the 10 announced to Add. The sound source serves the cases
  // in which the name is at fault.
  BytesSource shorter("123456789"), longer("12345678901"), fine("1234567890");
  struct FailureCase {
    std::string name;
    EntrySource* source;
    std::string message;
  } cases[] = {
      {"data/a.pak", &shorter,
       "ZIP entry \"data/a.pak\": its source gave a count other than 10 bytes"},
      {"data/a.pak", &longer,
       "ZIP entry \"data/a.pak\": its source gave a count other than 10 bytes"},
      {"data/a.pak", &failing, "read data/a.pak: input/output error"},
      {"bin/game", &fine, "ZIP entry \"bin/game\" added twice"},
      {"", &fine, "ZIP entry without a name"},
      // A name's length is a 16-bit field: one byte more cannot be written.
      {std::string(0x10000, 'n'), &fine,
       "ZIP entry name too long: \"" + std::string(0x10000, 'n') + "\""},
  };
  for (const FailureCase& c : cases) {
    // Cut to 80 characters because one message carries a name of 65,536.
    SCOPED_TRACE(c.message.substr(0, 80));
    {
      // Each case needs a new writer, since one that has failed only repeats its error. The inner
      // scope destroys it before the directory is looked at.
      auto writer = ZipWriter::Create(out_);
      ASSERT_TRUE(writer);
      BytesSource game("game");
      // A good entry first, so that there is output to clean up; it also makes the later
      // "bin/game" a duplicate.
      ASSERT_TRUE(writer->Add("bin/game", 4, 0700, game));
      auto added = writer->Add(c.name, 10, 0600, *c.source);
      ASSERT_FALSE(added);
      EXPECT_EQ(added.error().message(), c.message);
      // Finish must fail with the message of the failed Add instead of completing an archive that
      // holds just the first entry.
      auto finished = writer->Finish();
      ASSERT_FALSE(finished);
      EXPECT_EQ(finished.error().message(), c.message);
    }
    EXPECT_EQ(Left(), std::vector<std::string>{});
  }
  {
    // No failure this time: the writer goes out of scope with an entry added and Finish not
    // called, and the destructor has to clean up.
    auto writer = ZipWriter::Create(out_);
    BytesSource game("game");
    ASSERT_TRUE(writer->Add("bin/game", 4, 0700, game));
  }
  EXPECT_EQ(Left(), std::vector<std::string>{}) << "given up before Finish";
}

}  // namespace
}  // namespace talmora::archive
