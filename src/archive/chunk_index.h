// The chunk index of a release archive: for every file the archive holds in chunks
// (archive/zip_writer.h), where each chunk lies in the file and in the file's entry, and its
// SHA-256. The publisher signs it as a target beside the archive; a client reads it to fetch only
// the compressed bytes of the chunks it lacks. README.md describes the bytes.
//
// The index comes from the network: decoding checks everything a reader relies on before any of
// it is used. Pure; safe from any thread.
//
// Errors (each begins "chunk index: "): "not a chunk index", "larger than N bytes", "cut short",
// "bytes after the last file", the chunker's "chunk parameters ... are not usable", "%q is not a
// file of the manifest", "%q has another size than the manifest", "%q is listed twice", "the
// chunks of %q do not tile the file", "a chunk of %q is longer than the maximum", "the compressed
// chunks of %q overlap or are out of order", "a compressed chunk of %q is too long", "a compressed
// chunk of %q lies outside its entry", "%q is not in the archive".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/chunker.h"
#include "archive/zip_directory.h"
#include "base/error.h"
#include "release/manifest.h"

namespace talmora::archive {

// The most bytes an index may have: 64 MiB describes about 70 GiB of chunked files.
inline constexpr int64_t kMaxChunkIndexBytes = 64 * 1024 * 1024;

struct ChunkedFile {
  std::string path;
  int64_t size = 0;
  std::vector<FileChunk> chunks;
  friend bool operator==(const ChunkedFile&, const ChunkedFile&) = default;
};

struct ChunkIndex {
  ChunkParams params;
  std::vector<ChunkedFile> files;  // in the order written
  friend bool operator==(const ChunkIndex&, const ChunkIndex&) = default;

  const ChunkedFile* Find(std::string_view path) const;
};

std::string EncodeChunkIndex(const ChunkIndex& index);

// The index in `bytes`, checked: usable parameters; files of `manifest` with its sizes, each
// once; chunks that tile their file exactly, none longer than the maximum; compressed ranges in
// increasing order that do not overlap, each at most a little longer than its chunk.
Result<ChunkIndex> DecodeChunkIndex(std::string_view bytes, const release::Manifest& manifest);

// Whether every file of `index` is an entry of `map` and every compressed range of it lies in
// that entry's data.
Status CheckChunksInEntries(const ChunkIndex& index, const ArchiveMap& map);

}  // namespace talmora::archive
