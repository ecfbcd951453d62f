// Packing a build into its release archive so that the digests the manifest signs are the digests
// of exactly what the archive holds: each source file is opened once, and its bytes are hashed
// as the archive takes them. A file that is not the one listed when packing began, or that
// changes while it is read (a build or a sync still writing it), is refused rather than packed
// half old and half new.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "archive/chunker.h"
#include "base/error.h"
#include "platform/file_io.h"

namespace talmora::publish {

// A file to pack: where to read it and what it was when the build was listed (which file, its
// size, and its change and modification times).
struct SourceFile {
  std::string path;
  platform::FileInfo listed;
};

// The length and SHA-256 of what the archive took, and its chunks when it took it in chunks.
struct PackedFile {
  int64_t size = 0;
  std::string sha256;
  std::vector<archive::FileChunk> chunks;
};

// Every regular file below `source`, by its relative path, with what it is now: packing refuses
// a file that is no longer that. Fails with "source file is a link: %q", "source file is not a
// regular file: %q", "source path is too long (more than 220 bytes): %q" or "source path is not
// safe: %q" (the relative path), or a file-system error.
Result<std::map<std::string, SourceFile>> ListSourceFiles(const std::string& source);

// `files` maps each path inside the archive to its source file. Entries go in path byte order,
// with owner-only modes (0700 for `entry`, else 0600); archive/zip_writer.h says how each is
// written. With `in_chunks`, every file of at least kMinChunkedFileSize bytes is written in
// chunks of the default parameters. Gives the length and SHA-256 of every file as packed. A file
// that is not the one listed in `files`, that changes while packed, or that gives another count of
// bytes fails with "source file changed while packing: PATH" (PATH quoted); a failure leaves
// nothing at `out`.
Result<std::map<std::string, PackedFile>> PackArchive(
    const std::string& out, const std::map<std::string, SourceFile>& files,
    const std::string& entry, bool in_chunks = false);

}  // namespace talmora::publish
