#include "archive/zip_writer.h"

#include <zlib.h>

#include <cerrno>
#include <optional>
#include <set>
#include <vector>

#include "archive/deflater.h"
#include "archive/zip_format.h"
#include "base/path.h"
#include "base/quote.h"
#include "base/random.h"
#include "platform/atomic_write.h"
#include "platform/file_io.h"
#include "platform/files.h"

namespace talmora::archive {
namespace {

// Made on Unix (3), after version 6.3 of the format.
constexpr uint16_t kMadeBy = (3 << 8) | 63;
constexpr uint16_t kNeedsStored = 10;
constexpr uint16_t kNeedsDeflated = 20;
constexpr uint16_t kNeedsZip64 = 45;
// 2026-01-01 00:00 in MS-DOS form for every entry: builds differ by their content only, whatever
// the time zone of the machine that packs them.
constexpr uint16_t kDosTime = 0;
constexpr uint16_t kDosDate = ((2026 - 1980) << 9) | (1 << 5) | 1;
constexpr uint32_t kUnixRegularFile = 0100000;
constexpr size_t kZip64LocalExtraSize = 4 + 16;
constexpr size_t kMaxEntryName = 0xffff;
constexpr size_t kOutputBuffer = 1 << 20;

void Put(std::string& out, uint64_t value, size_t width) {
  for (size_t i = 0; i < width; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

bool NeedsZip64(int64_t value) { return value >= static_cast<int64_t>(kSaturated32); }

bool PlainAscii(std::string_view name) {
  for (char c : name) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Follows an entry's bytes as one pass writes them, cutting them into chunks and noting where
// each chunk's compressed bytes lie. Without chunks to record it only passes the bytes on.
class ChunkRecorder {
 public:
  // `written` gives the count of the entry's data bytes in the archive so far; `flush` ends a
  // chunk's compressed bytes on a byte boundary (nothing for a stored entry).
  ChunkRecorder(const ChunkParams& params, std::vector<FileChunk>* chunks,
                std::function<int64_t()> written, std::function<Status()> flush)
      : chunker_(params), chunks_(chunks), written_(std::move(written)), flush_(std::move(flush)) {
    if (chunks_) chunks_->clear();
  }

  // Passes `data` to `write`, flushing at every chunk's end. A flush waits for the next bytes:
  // the last chunk's compressed bytes then end with the stream's final block, not with an empty
  // one after it.
  Status Take(std::string_view data, const std::function<Status(std::string_view)>& write) {
    if (!chunks_) return write(data);
    while (!data.empty()) {
      if (pending_end_) {
        if (auto ended = EndChunk(); !ended) return ended;
      }
      bool ended = false;
      const size_t taken = chunker_.Find(data, ended);
      const std::string_view part = data.substr(0, taken);
      hash_.Update(part);
      length_ += static_cast<uint32_t>(taken);
      if (auto written = write(part); !written) return written;
      pending_end_ = ended;
      data.remove_prefix(taken);
    }
    return {};
  }

  // After the stream's end: the last chunk, if the entry has any bytes.
  void Finish() {
    if (!chunks_ || length_ == 0) return;
    Record();
  }

 private:
  Status EndChunk() {
    pending_end_ = false;
    if (auto flushed = flush_(); !flushed) return flushed;
    Record();
    return {};
  }

  void Record() {
    const int64_t end = written_();
    chunks_->push_back({.offset = offset_,
                        .length = length_,
                        .compressed_offset = compressed_offset_,
                        .compressed_length = static_cast<uint32_t>(end - compressed_offset_),
                        .sha256 = hash_.Finish()});
    offset_ += length_;
    length_ = 0;
    compressed_offset_ = end;
  }

  Chunker chunker_;
  std::vector<FileChunk>* chunks_;
  std::function<int64_t()> written_;
  std::function<Status()> flush_;
  Sha256 hash_;
  int64_t offset_ = 0;
  uint32_t length_ = 0;
  int64_t compressed_offset_ = 0;
  bool pending_end_ = false;
};

}  // namespace

// One entry as the archive holds it; its records as bytes.
struct ZipWriter::Entry {
  std::string name;
  uint32_t mode = 0;
  int64_t offset = 0;
  int64_t size = 0;
  int64_t compressed = 0;
  uint32_t crc = 0;
  uint16_t method = kStored;
  bool zip64 = false;  // the local header carries both sizes in a zip64 extra field

  uint16_t Flags() const {
    return static_cast<uint16_t>((method == kDeflated ? kMaximumCompression : 0) |
                                 (PlainAscii(name) ? 0 : kUtf8Name));
  }
  uint16_t Needs() const {
    return zip64 ? kNeedsZip64 : method == kDeflated ? kNeedsDeflated : kNeedsStored;
  }
  void PutSharedFields(std::string& out) const;
  std::string LocalHeader() const;
  std::string DirectoryRecord(bool force_zip64) const;
  Error CountDiffers() const;
};

// The fields both records carry alike, from the version needed to the CRC-32.
void ZipWriter::Entry::PutSharedFields(std::string& out) const {
  Put(out, Needs(), 2);
  Put(out, Flags(), 2);
  Put(out, method, 2);
  Put(out, kDosTime, 2);
  Put(out, kDosDate, 2);
  Put(out, crc, 4);
}

// The local header is written before the data and again, with the method, sizes and CRC-32
// filled in, after it: both times of the same length.
std::string ZipWriter::Entry::LocalHeader() const {
  std::string header;
  Put(header, kLocalSignature, 4);
  PutSharedFields(header);
  Put(header, zip64 ? kSaturated32 : static_cast<uint32_t>(compressed), 4);
  Put(header, zip64 ? kSaturated32 : static_cast<uint32_t>(size), 4);
  Put(header, name.size(), 2);
  Put(header, zip64 ? kZip64LocalExtraSize : 0, 2);
  header += name;
  if (zip64) {
    Put(header, kZip64ExtraId, 2);
    Put(header, 16, 2);
    Put(header, static_cast<uint64_t>(size), 8);
    Put(header, static_cast<uint64_t>(compressed), 8);
  }
  return header;
}

// The central record: each value that does not fit (or every one, when forced) saturated, and
// carried in the zip64 extra field in the order size, compressed size, offset.
std::string ZipWriter::Entry::DirectoryRecord(bool force_zip64) const {
  std::string extra;
  const bool big_size = force_zip64 || NeedsZip64(size);
  const bool big_compressed = force_zip64 || NeedsZip64(compressed);
  const bool big_offset = force_zip64 || NeedsZip64(offset);
  if (big_size || big_compressed || big_offset) {
    std::string values;
    if (big_size) Put(values, static_cast<uint64_t>(size), 8);
    if (big_compressed) Put(values, static_cast<uint64_t>(compressed), 8);
    if (big_offset) Put(values, static_cast<uint64_t>(offset), 8);
    Put(extra, kZip64ExtraId, 2);
    Put(extra, values.size(), 2);
    extra += values;
  }
  std::string record;
  Put(record, kDirectorySignature, 4);
  Put(record, kMadeBy, 2);
  PutSharedFields(record);
  Put(record, big_compressed ? kSaturated32 : static_cast<uint32_t>(compressed), 4);
  Put(record, big_size ? kSaturated32 : static_cast<uint32_t>(size), 4);
  Put(record, name.size(), 2);
  Put(record, extra.size(), 2);
  Put(record, 0, 2);  // comment
  Put(record, 0, 2);  // disk
  Put(record, 0, 2);  // internal attributes
  Put(record, static_cast<uint64_t>(kUnixRegularFile | mode) << 16, 4);
  Put(record, big_offset ? kSaturated32 : static_cast<uint32_t>(offset), 4);
  record += name;
  record += extra;
  return record;
}

namespace {

// The end records after a central directory of `count` records, `size` bytes at `offset`;
// `at` is where they begin.
std::string EndRecords(int64_t count, int64_t size, int64_t offset, int64_t at, bool force_zip64) {
  const bool zip64 = force_zip64 || count >= kSaturated16 || NeedsZip64(size) || NeedsZip64(offset);
  std::string end;
  if (zip64) {
    Put(end, kZip64EndSignature, 4);
    Put(end, kZip64EndSize - 12, 8);  // what follows this field
    Put(end, kMadeBy, 2);
    Put(end, kNeedsZip64, 2);
    Put(end, 0, 4);  // this disk
    Put(end, 0, 4);  // the central directory's disk
    Put(end, static_cast<uint64_t>(count), 8);
    Put(end, static_cast<uint64_t>(count), 8);
    Put(end, static_cast<uint64_t>(size), 8);
    Put(end, static_cast<uint64_t>(offset), 8);
    Put(end, kZip64LocatorSignature, 4);
    Put(end, 0, 4);  // the zip64 end record's disk
    Put(end, static_cast<uint64_t>(at), 8);
    Put(end, 1, 4);  // disks in all
  }
  Put(end, kEndSignature, 4);
  Put(end, 0, 2);
  Put(end, 0, 2);
  for (int i = 0; i < 2; ++i) Put(end, zip64 ? kSaturated16 : static_cast<uint16_t>(count), 2);
  Put(end, zip64 ? kSaturated32 : static_cast<uint32_t>(size), 4);
  Put(end, zip64 ? kSaturated32 : static_cast<uint32_t>(offset), 4);
  Put(end, 0, 2);  // comment
  return end;
}

}  // namespace

// The temporary archive: appended to through a buffer, with the few steps back a ZIP needs.
class ZipWriter::Output {
 public:
  // A new temporary file beside `out`.
  static Result<Output> CreateBeside(const std::string& out);

  Output(platform::FileHandle fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {
    buffer_.reserve(kOutputBuffer);
  }

  int64_t position() const { return position_; }
  const std::string& path() const { return path_; }

  Status Write(std::string_view data) {
    if (buffer_.size() + data.size() > kOutputBuffer) {
      if (auto flushed = Flush(); !flushed) return flushed;
    }
    if (data.size() >= kOutputBuffer) {
      if (auto written = platform::WriteAll(fd_.get(), data, path_); !written) return written;
    } else {
      buffer_.append(data);
    }
    position_ += static_cast<int64_t>(data.size());
    return {};
  }

  // Overwrites bytes already written, then continues at the end.
  Status Patch(int64_t at, std::string_view bytes) {
    if (auto flushed = Flush(); !flushed) return flushed;
    if (auto sought = platform::Seek(fd_.get(), at, path_); !sought) return sought;
    if (auto written = platform::WriteAll(fd_.get(), bytes, path_); !written) return written;
    return platform::Seek(fd_.get(), position_, path_);
  }

  // Drops everything from `at` on.
  Status Rewind(int64_t at) {
    if (auto flushed = Flush(); !flushed) return flushed;
    if (auto cut = platform::Truncate(fd_.get(), at, path_); !cut) return cut;
    if (auto sought = platform::Seek(fd_.get(), at, path_); !sought) return sought;
    position_ = at;
    return {};
  }

  Status Close() {
    if (auto flushed = Flush(); !flushed) return flushed;
    return fd_.Close(path_);
  }

 private:
  Status Flush() {
    if (buffer_.empty()) return {};
    auto written = platform::WriteAll(fd_.get(), buffer_, path_);
    buffer_.clear();
    return written;
  }

  platform::FileHandle fd_;
  std::string path_;
  std::string buffer_;
  int64_t position_ = 0;
};

Result<ZipWriter::Output> ZipWriter::Output::CreateBeside(const std::string& out) {
  for (;;) {
    auto number = RandomUint64();
    if (!number) return Fail(number.error());
    std::string name = path::Join(path::Dir(out), ".write-" + std::to_string(*number));
    auto file = platform::OpenFile(name, platform::Open::kWrite | platform::Open::kNew, 0644);
    if (file) return Output(std::move(*file), std::move(name));
    if (file.error().system_code() != EEXIST) return Fail(file.error());
  }
}

Error ZipWriter::Entry::CountDiffers() const {
  return Error("ZIP entry " + Quote(name) + ": its source gave a count other than " +
               std::to_string(size) + " bytes");
}

struct ZipWriter::State {
  State(std::string out_path, ZipWriterOptions writer_options, Output temporary)
      : out(std::move(out_path)), options(writer_options), output(std::move(temporary)) {}
  ~State() {
    if (!finished) {
      (void)output.Close();
      (void)platform::RemoveFile(output.path());
    }
  }

  Status AddEntry(Entry& entry, EntrySource& source, std::vector<FileChunk>* chunks);
  // Deflates the entry's bytes behind its local header: whether that saved enough to keep them.
  Result<bool> Deflate(Entry& entry, EntrySource& source, std::vector<FileChunk>* chunks);
  Status Store(Entry& entry, EntrySource& source, std::vector<FileChunk>* chunks);
  Status WriteEnd();

  std::string out;
  ZipWriterOptions options;
  Output output;
  std::vector<Entry> entries;
  std::set<std::string> names;
  std::optional<Error> failure;  // the first error: the archive cannot be trusted after it
  bool finished = false;
};

Result<ZipWriter> ZipWriter::Create(const std::string& out, ZipWriterOptions options) {
  auto temporary = Output::CreateBeside(out);
  if (!temporary) return Fail(temporary.error());
  return ZipWriter(std::make_unique<State>(out, options, std::move(*temporary)));
}

ZipWriter::ZipWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipWriter::~ZipWriter() = default;
ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;

Status ZipWriter::Add(const std::string& name, int64_t size, uint32_t mode, EntrySource& source,
                      std::vector<FileChunk>* chunks) {
  State& state = *state_;
  if (state.failure) return Fail(*state.failure);
  if (state.finished) return Fail("ZIP archive already finished");
  Entry entry{.name = name, .mode = mode & 07777, .offset = state.output.position(), .size = size};
  entry.zip64 = state.options.force_zip64 || NeedsZip64(size) || NeedsZip64(entry.offset);
  if (chunks) {
    if (auto usable = CheckChunkParams(state.options.chunk_params); !usable) return usable;
  }
  auto added = state.AddEntry(entry, source, chunks);
  if (!added) {
    state.failure = added.error();
    return added;
  }
  state.entries.push_back(std::move(entry));
  return {};
}

Status ZipWriter::State::AddEntry(Entry& entry, EntrySource& source,
                                  std::vector<FileChunk>* chunks) {
  if (entry.name.empty()) return Fail("ZIP entry without a name");
  if (entry.name.size() > kMaxEntryName)
    return Fail("ZIP entry name too long: " + Quote(entry.name));
  if (!names.insert(entry.name).second) {
    return Fail("ZIP entry " + Quote(entry.name) + " added twice");
  }
  if (auto header = output.Write(entry.LocalHeader()); !header) return header;
  const int64_t data_offset = output.position();
  // An empty file never deflates smaller than nothing.
  bool deflated = false;
  if (entry.size > 0) {
    auto paid = Deflate(entry, source, chunks);
    if (!paid) return Fail(paid.error());
    deflated = *paid;
  }
  if (!deflated) {
    if (auto rewound = output.Rewind(data_offset); !rewound) return rewound;
    if (auto stored = Store(entry, source, chunks); !stored) return stored;
  }
  return output.Patch(entry.offset, entry.LocalHeader());
}

Result<bool> ZipWriter::State::Deflate(Entry& entry, EntrySource& source,
                                       std::vector<FileChunk>* chunks) {
  auto deflater = Deflater::Create([this](std::string_view block) { return output.Write(block); });
  if (!deflater) return Fail(deflater.error());
  ChunkRecorder recorder(
      options.chunk_params, chunks, [&] { return deflater->written(); },
      [&] { return deflater->Flush(); });
  uLong crc = crc32_z(0, nullptr, 0);
  int64_t count = 0;
  auto read = source.Read([&](std::string_view chunk) -> Status {
    count += static_cast<int64_t>(chunk.size());
    if (count > entry.size) return Fail(entry.CountDiffers());
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(chunk.data()), chunk.size());
    return recorder.Take(chunk, [&](std::string_view part) { return deflater->Write(part); });
  });
  if (!read) return Fail(read.error());
  if (count != entry.size) return Fail(entry.CountDiffers());
  if (auto finished = deflater->Finish(); !finished) return Fail(finished.error());
  recorder.Finish();
  // Deflating must save at least 1/64 of the size. What does not compress (packed textures,
  // audio, video) is stored, so that an interrupted transfer of a large asset resumes at its
  // byte offset and nobody spends time inflating it.
  if (deflater->written() + entry.size / 64 > entry.size) return false;
  entry.method = kDeflated;
  entry.compressed = deflater->written();
  entry.crc = static_cast<uint32_t>(crc);
  return true;
}

Status ZipWriter::State::Store(Entry& entry, EntrySource& source, std::vector<FileChunk>* chunks) {
  uLong crc = crc32_z(0, nullptr, 0);
  int64_t count = 0;
  int64_t stored = 0;
  ChunkRecorder recorder(
      options.chunk_params, chunks, [&] { return stored; }, [] { return Status{}; });
  auto read = source.Read([&](std::string_view chunk) -> Status {
    count += static_cast<int64_t>(chunk.size());
    if (count > entry.size) return Fail(entry.CountDiffers());
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(chunk.data()), chunk.size());
    return recorder.Take(chunk, [&](std::string_view part) {
      stored += static_cast<int64_t>(part.size());
      return output.Write(part);
    });
  });
  if (!read) return read;
  if (count != entry.size) return Fail(entry.CountDiffers());
  recorder.Finish();
  entry.method = kStored;
  entry.compressed = entry.size;
  entry.crc = static_cast<uint32_t>(crc);
  return {};
}

Status ZipWriter::Finish() {
  State& state = *state_;
  if (state.failure) return Fail(*state.failure);
  if (state.finished) return Fail("ZIP archive already finished");
  auto written = state.WriteEnd();
  if (!written) {
    state.failure = written.error();
    return written;
  }
  state.finished = true;
  return {};
}

Status ZipWriter::State::WriteEnd() {
  const int64_t directory_offset = output.position();
  for (const Entry& entry : entries) {
    if (auto written = output.Write(entry.DirectoryRecord(options.force_zip64)); !written) {
      return written;
    }
  }
  const int64_t directory_size = output.position() - directory_offset;
  if (auto written =
          output.Write(EndRecords(static_cast<int64_t>(entries.size()), directory_size,
                                  directory_offset, output.position(), options.force_zip64));
      !written) {
    return written;
  }
  if (auto closed = output.Close(); !closed) return closed;
  return platform::Replace(output.path(), out);
}

}  // namespace talmora::archive
