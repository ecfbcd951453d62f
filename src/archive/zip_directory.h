// Reading a ZIP archive's end records and central directory, and matching its entries to a
// signed manifest: the one reader of release archives, whether their bytes come by range from
// the network or from a whole archive on disk, so that one archive succeeds or fails alike on
// both. The bytes are hostile until the files they lead to verify: every offset and size is
// checked against the signed archive length, and only entries whose names are manifest keys
// exactly, with the manifest's sizes, are ever used. Pure but for the reads it is handed: no I/O
// of its own, safe from any thread.
//
// Errors: "unreadable ZIP archive: WHY" for structures this reader does not take on (no end
// record where one belongs, several disks, a zip64 record out of reach, a malformed or oversized
// central directory); every other error is a contradiction of the signed manifest or the signed
// length and names the entry where there is one. Each ends the installation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/zip_format.h"
#include "base/error.h"
#include "release/manifest.h"

namespace talmora::archive {

inline constexpr int64_t kMaxZipEntries = 10000;
// Bytes read from the end of the archive at once: the end records and, usually, the central
// directory. The zip64 end record must lie in them.
inline constexpr int64_t kTailRead = 256 * 1024;

// The little-endian unsigned value of `width` bytes at `at` in `bytes`, as ZIP stores numbers.
uint64_t Little(std::string_view bytes, size_t at, size_t width);

// Where the central directory lies, from the end records.
struct ZipEnd {
  int64_t directory_offset = 0;
  int64_t directory_size = 0;
  int64_t entries = 0;
};

// The end records must lie in `tail`, the last bytes of an archive of `length` bytes.
Result<ZipEnd> ReadZipEnd(std::string_view tail, int64_t length);

struct ZipEntry {
  std::string name;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint8_t creator = 0;
  uint32_t attributes = 0;  // external attributes
  int64_t compressed_size = 0;
  int64_t size = 0;  // uncompressed
  int64_t local_offset = 0;
};

// The entries of `directory`, the bytes of the central directory that `end` describes.
Result<std::vector<ZipEntry>> ReadZipDirectory(std::string_view directory, const ZipEnd& end);

// One manifest file's entry: the slot from its local header to the next entry (or the central
// directory) holds the header, the data and any data descriptor, and nothing of another entry.
struct MappedEntry {
  std::string name;
  const release::File* file = nullptr;
  uint16_t method = 0;
  uint16_t flags = 0;
  int64_t compressed_size = 0;
  int64_t local_offset = 0;
  int64_t slot_end = 0;
};

// Every manifest file's entry, in archive order. Errors: "too many ZIP entries", "unsafe ZIP
// directory", "ZIP differs from signed manifest: %q" (a name that is no manifest key, a
// repeated name, a special file, another size), "ZIP entry %q lies outside the signed archive",
// "ZIP entry %q overlaps another entry", "ZIP entry %q uses an unsupported method", "ZIP is
// missing signed files".
Result<std::vector<MappedEntry>> MapEntries(const std::vector<ZipEntry>& entries, const ZipEnd& end,
                                            const release::Manifest& manifest);

struct ArchiveMap {
  ZipEnd end;
  std::vector<MappedEntry> entries;  // archive order
};

// Bytes [from, to) of an archive, wherever it lies; exactly that many or an error.
using ReadArchiveBytes = std::function<Result<std::string>(int64_t from, int64_t to)>;

// The map of an archive of `length` bytes: its last kTailRead bytes first, then, only when the
// central directory begins before them, its missing front. The errors above, and `read`'s.
Result<ArchiveMap> MapArchive(const ReadArchiveBytes& read, int64_t length,
                              const release::Manifest& manifest);

}  // namespace talmora::archive
