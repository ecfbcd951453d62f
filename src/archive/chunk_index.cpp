/*
 * Turns a chunk index into bytes and back, and ties it to the archive it describes. Encoding
 * writes a magic string, the chunk parameters and a file count, then for each file its path, size
 * and fixed-size chunk records, with every integer little-endian. Decoding reads the same fields
 * in the same order and compares them with the manifest, the parameters and each other; the first
 * failure ends it, so a caller gets a whole index or an error. CheckChunksInEntries comes after
 * decoding, since it relies on the chunk order that decoding has established.
 */
#include "archive/chunk_index.h"

#include <algorithm>
#include <set>

#include "base/quote.h"

namespace talmora::archive {
namespace {

constexpr std::string_view kChunkIndexMagic = "TALCHK1\n";
// Offset, length, compressed offset, compressed length and SHA-256, 56 bytes in all. The encoder's
// and decoder's chunk loops must both keep to this sum, because the decoder uses it to decide how
// many records can still follow.
constexpr size_t kChunkRecordSize = 8 + 4 + 8 + 4 + 32;

// A compressed chunk may be longer than its bytes (deflate's stored blocks, the flush marker),
// but never by more than this.
constexpr int64_t CompressedLimit(uint32_t length) { return length + length / 64 + 64; }

// Lowest byte first: 0x0102 with width 2 gives 02 01. Bytes of `value` above `width` are dropped,
// so the value has to fit.
void PutLittle(std::string& out, uint64_t value, size_t width) {
  for (size_t i = 0; i < width; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

Error IndexError(const std::string& why) { return Error("chunk index: " + why); }

// Reads the index front to back; every read past its end fails.
class IndexReader {
 public:
  explicit IndexReader(std::string_view bytes) : bytes_(bytes) {}

  // `at_` never passes the end, so the subtraction cannot wrap, whereas adding a huge count to
  // `at_` could. A failed read leaves both the position and `value` as they were.
  bool Take(size_t width, uint64_t& value) {
    if (bytes_.size() - at_ < width) return false;
    value = Little(bytes_, at_, width);
    at_ += width;
    return true;
  }
  // `out` points into the input bytes and is valid only as long as they are.
  bool TakeBytes(size_t count, std::string_view& out) {
    if (bytes_.size() - at_ < count) return false;
    out = bytes_.substr(at_, count);
    at_ += count;
    return true;
  }
  size_t left() const { return bytes_.size() - at_; }

 private:
  std::string_view bytes_;
  size_t at_ = 0;
};

// The tiling and ordering rules of one file's chunks.
Status CheckChunks(const ChunkedFile& file, const ChunkParams& params) {
  // Where the next chunk must begin, and the lowest place its compressed bytes may. Chunks of 100
  // and 50 bytes must have offsets 0 and 100 in a file of 150; compressed ranges may leave gaps.
  int64_t offset = 0;
  int64_t compressed_end = 0;
  for (const FileChunk& chunk : file.chunks) {
    if (chunk.offset != offset || chunk.length == 0) {
      return Fail(IndexError("the chunks of " + Quote(file.path) + " do not tile the file"));
    }
    // Must come before the CompressedLimit test: with a length of at most 4 MiB, its 32-bit sum
    // cannot wrap.
    if (chunk.length > params.max_size) {
      return Fail(IndexError("a chunk of " + Quote(file.path) + " is longer than the maximum"));
    }
    if (chunk.compressed_offset < compressed_end) {
      return Fail(IndexError("the compressed chunks of " + Quote(file.path) +
                             " overlap or are out of order"));
    }
    if (chunk.compressed_length > CompressedLimit(chunk.length)) {
      return Fail(IndexError("a compressed chunk of " + Quote(file.path) + " is too long"));
    }
    offset += chunk.length;
    compressed_end = chunk.compressed_offset + chunk.compressed_length;
  }
  // Catches chunks that stop short of the file's end or run past it. A file without chunks passes
  // only if its size is 0.
  if (offset != file.size) {
    return Fail(IndexError("the chunks of " + Quote(file.path) + " do not tile the file"));
  }
  return {};
}

}  // namespace

// A linear search. The pointer is into `files`, so changing that vector can invalidate it; null
// when no file has the path.
const ChunkedFile* ChunkIndex::Find(std::string_view path) const {
  auto found = std::ranges::find(files, path, &ChunkedFile::path);
  return found == files.end() ? nullptr : &*found;
}

std::string EncodeChunkIndex(const ChunkIndex& index) {
  std::string out(kChunkIndexMagic);
  PutLittle(out, index.params.min_size, 4);
  PutLittle(out, index.params.avg_size, 4);
  PutLittle(out, index.params.max_size, 4);
  PutLittle(out, index.files.size(), 4);
  for (const ChunkedFile& file : index.files) {
    PutLittle(out, file.path.size(), 2);
    out += file.path;
    PutLittle(out, static_cast<uint64_t>(file.size), 8);
    PutLittle(out, file.chunks.size(), 4);
    for (const FileChunk& chunk : file.chunks) {
      PutLittle(out, static_cast<uint64_t>(chunk.offset), 8);
      PutLittle(out, chunk.length, 4);
      PutLittle(out, static_cast<uint64_t>(chunk.compressed_offset), 8);
      PutLittle(out, chunk.compressed_length, 4);
      out.append(reinterpret_cast<const char*>(chunk.sha256.data()), chunk.sha256.size());
    }
  }
  return out;
}

Result<ChunkIndex> DecodeChunkIndex(std::string_view bytes, const release::Manifest& manifest) {
  if (static_cast<int64_t>(bytes.size()) > kMaxChunkIndexBytes) {
    return Fail(IndexError("larger than " + std::to_string(kMaxChunkIndexBytes) + " bytes"));
  }
  if (!bytes.starts_with(kChunkIndexMagic)) return Fail(IndexError("not a chunk index"));
  IndexReader reader(bytes.substr(kChunkIndexMagic.size()));
  const Error short_index = IndexError("cut short");
  ChunkIndex index;
  uint64_t min = 0, avg = 0, max = 0, count = 0;
  if (!reader.Take(4, min) || !reader.Take(4, avg) || !reader.Take(4, max) ||
      !reader.Take(4, count)) {
    return Fail(short_index);
  }
  index.params = {static_cast<uint32_t>(min), static_cast<uint32_t>(avg),
                  static_cast<uint32_t>(max)};
  // CheckChunks later measures every chunk against this maximum, so the parameters have to be
  // sound first.
  if (auto usable = CheckChunkParams(index.params); !usable) {
    return Fail(IndexError(usable.error().message()));
  }
  std::set<std::string_view> seen;
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t path_size = 0, size = 0, chunks = 0;
    std::string_view path;
    if (!reader.Take(2, path_size) || !reader.TakeBytes(path_size, path) || !reader.Take(8, size) ||
        !reader.Take(4, chunks)) {
      return Fail(short_index);
    }
    auto listed = manifest.Files.find(std::string(path));
    if (listed == manifest.Files.end()) {
      return Fail(IndexError(Quote(path) + " is not a file of the manifest"));
    }
    // Compared as unsigned, so a size of 2^63 or more from the input is never converted to a
    // negative number.
    if (static_cast<uint64_t>(listed->second.Size) != size) {
      return Fail(IndexError(Quote(path) + " has another size than the manifest"));
    }
    // The set holds views of the manifest's own keys, which outlive the loop.
    if (!seen.insert(listed->first).second) {
      return Fail(IndexError(Quote(path) + " is listed twice"));
    }
    // Checked before anything is reserved for them: the count comes from the network.
    if (chunks > reader.left() / kChunkRecordSize) return Fail(short_index);
    ChunkedFile file{listed->first, listed->second.Size, {}};
    file.chunks.reserve(chunks);
    for (uint64_t c = 0; c < chunks; ++c) {
      uint64_t offset = 0, length = 0, compressed_offset = 0, compressed_length = 0;
      std::string_view digest;
      // These results can be ignored because the count check has shown that all records are
      // present: with 120 bytes left, 120 / 56 allows two chunks, and a count of three has already
      // failed.
      reader.Take(8, offset);
      reader.Take(4, length);
      reader.Take(8, compressed_offset);
      reader.Take(4, compressed_length);
      reader.TakeBytes(32, digest);
      // Offsets beyond 2^62 are no offsets of any file or entry; they must not wrap below.
      if (offset >> 62 || compressed_offset >> 62) {
        return Fail(IndexError("the chunks of " + Quote(path) + " do not tile the file"));
      }
      FileChunk chunk{static_cast<int64_t>(offset),
                      static_cast<uint32_t>(length),
                      static_cast<int64_t>(compressed_offset),
                      static_cast<uint32_t>(compressed_length),
                      {}};
      std::copy(digest.begin(), digest.end(), reinterpret_cast<char*>(chunk.sha256.data()));
      file.chunks.push_back(chunk);
    }
    if (auto valid = CheckChunks(file, index.params); !valid) return Fail(valid.error());
    index.files.push_back(std::move(file));
  }
  if (reader.left() != 0) return Fail(IndexError("bytes after the last file"));
  return index;
}

Status CheckChunksInEntries(const ChunkIndex& index, const ArchiveMap& map) {
  for (const ChunkedFile& file : index.files) {
    auto entry = std::ranges::find(map.entries, file.path, &MappedEntry::name);
    if (entry == map.entries.end()) {
      return Fail(IndexError(Quote(file.path) + " is not in the archive"));
    }
    // The last chunk is enough: compressed ranges are in increasing order, so none ends later. A
    // file without chunks only has to be an entry.
    if (!file.chunks.empty()) {
      const FileChunk& last = file.chunks.back();
      if (last.compressed_offset + last.compressed_length > entry->compressed_size) {
        return Fail(
            IndexError("a compressed chunk of " + Quote(file.path) + " lies outside its entry"));
      }
    }
  }
  return {};
}

}  // namespace talmora::archive
