/*
 * Works out where each signed file's bytes lie in an archive, before any entry data is read.
 * MapArchive reads the tail, ReadZipEnd locates the central directory from it, ReadZipDirectory
 * splits that into records, and MapEntries holds them against the manifest and against each other.
 * The result lists the files by offset, each with the slot its header and data must fit in. Each
 * stage relies on the range checks of the one before, and all offsets rest on `length` being the
 * archive's real size.
 */
#include "archive/zip_directory.h"

#include <algorithm>
#include <optional>
#include <set>

#include "archive/zip_entry_kind.h"
#include "base/quote.h"
#include "release/safe_path.h"

namespace talmora::archive {

// Lowest byte first: the bytes 34 12 read with width 2 give 0x1234. Nothing is checked here, so
// the caller makes sure that at + width lies inside `bytes` and that width is at most 8.
uint64_t Little(std::string_view bytes, size_t at, size_t width) {
  uint64_t value = 0;
  for (size_t i = 0; i < width; ++i) {
    value |= static_cast<uint64_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
  }
  return value;
}

namespace {

// A central directory this large is no archive of ours.
constexpr int64_t kMaxDirectorySize = 64 << 20;

Error Unmappable(const std::string& why) { return Error("unreadable ZIP archive: " + why); }

const char* kOutside = "ZIP central directory lies outside the signed archive";

// The zip64 extra field supplies, in this order, each of the three values that is saturated.
bool ApplyZip64(std::string_view extra, ZipEntry& entry, bool size_saturated,
                bool compressed_saturated, bool offset_saturated) {
  size_t at = 0;
  while (at + 4 <= extra.size()) {
    const auto id = static_cast<uint16_t>(Little(extra, at, 2));
    const auto length = static_cast<size_t>(Little(extra, at + 2, 2));
    // A field that claims more bytes than are left makes the whole record malformed.
    if (at + 4 + length > extra.size()) return false;
    if (id == kZip64ExtraId) {
      std::string_view field = extra.substr(at + 4, length);
      size_t next = 0;
      for (auto [saturated, target] : {std::pair{size_saturated, &entry.size},
                                       std::pair{compressed_saturated, &entry.compressed_size},
                                       std::pair{offset_saturated, &entry.local_offset}}) {
        // An unsaturated value takes no room in the field: with size and offset saturated, size is
        // bytes 0 to 7 and offset bytes 8 to 15.
        if (!saturated) continue;
        if (next + 8 > field.size()) return false;
        const uint64_t value = Little(field, next, 8);
        // A larger value would turn negative in the signed fields.
        if (value > static_cast<uint64_t>(INT64_MAX)) return false;
        *target = static_cast<int64_t>(value);
        next += 8;
      }
      return true;
    }
    at += 4 + length;
  }
  // No zip64 field was found, which is fine as long as no value needed one.
  return !size_saturated && !compressed_saturated && !offset_saturated;
}

// Where the end record starts in `tail`: the last one whose comment reaches exactly to the end
// of the archive.
std::optional<size_t> FindEndRecord(std::string_view tail) {
  // Searches backwards from the last place an end record fits, down to the longest comment of
  // 65535 bytes. In a 100-byte tail with a 22-byte record, `at` starts at 79 and is first used as
  // 78. The tail must hold at least kEndSize bytes, or the subtraction wraps.
  for (size_t at = tail.size() - kEndSize + 1; at-- > 0 && tail.size() - at <= kEndSize + 0xffff;) {
    // The signature may also occur inside a comment, so the record's own comment length must reach
    // the end as well.
    if (Little(tail, at, 4) == kEndSignature &&
        at + kEndSize + Little(tail, at + 20, 2) == tail.size()) {
      return at;
    }
  }
  return std::nullopt;
}

// The zip64 end record that the locator before the end record at `at` names, in place of the
// end record's saturated values; `directory_end` becomes where that record starts.
Status ReadZip64End(std::string_view tail, int64_t tail_offset, size_t at, int64_t length,
                    ZipEnd& end, int64_t& directory_end) {
  // The locator has a fixed size and sits directly before the end record.
  if (at < kZip64LocatorSize || Little(tail, at - kZip64LocatorSize, 4) != kZip64LocatorSignature) {
    return Fail(Unmappable("no zip64 end locator"));
  }
  const size_t locator = at - kZip64LocatorSize;
  // The zip64 record must be on disk 0; a total disk count of 0 or 1 is accepted.
  if (Little(tail, locator + 4, 4) != 0 || Little(tail, locator + 16, 4) > 1) {
    return Fail(Unmappable("an archive on several disks"));
  }
  const uint64_t record = Little(tail, locator + 8, 8);
  const auto locator_offset = static_cast<uint64_t>(tail_offset + static_cast<int64_t>(locator));
  // The first comparison keeps the addition in the second from wrapping round for a huge offset.
  if (record > locator_offset || record + kZip64EndSize > locator_offset) return Fail(kOutside);
  // Only the tail has been read, so a record that starts before it is refused and not fetched.
  if (static_cast<int64_t>(record) < tail_offset) {
    return Fail(Unmappable("zip64 end record out of reach"));
  }
  const size_t in_tail = static_cast<size_t>(static_cast<int64_t>(record) - tail_offset);
  if (Little(tail, in_tail, 4) != kZip64EndSignature || Little(tail, in_tail + 16, 4) != 0 ||
      Little(tail, in_tail + 20, 4) != 0) {
    return Fail(Unmappable("no zip64 end record"));
  }
  const uint64_t entries = Little(tail, in_tail + 32, 8);
  const uint64_t size = Little(tail, in_tail + 40, 8);
  const uint64_t offset = Little(tail, in_tail + 48, 8);
  // Bounding both by the archive's length keeps them non-negative when cast to int64_t.
  if (size > static_cast<uint64_t>(length) || offset > static_cast<uint64_t>(length)) {
    return Fail(kOutside);
  }
  if (entries > static_cast<uint64_t>(kMaxZipEntries)) return Fail("too many ZIP entries");
  // All three values are taken from here, including those the end record held unsaturated.
  end.entries = static_cast<int64_t>(entries);
  end.directory_size = static_cast<int64_t>(size);
  end.directory_offset = static_cast<int64_t>(offset);
  // In a zip64 archive the central directory ends at this record, not at the plain end record.
  directory_end = static_cast<int64_t>(record);
  return {};
}

}  // namespace

// Finds the end record in `tail`, the archive's last bytes, and returns where the central
// directory lies. Positions in the tail become archive offsets through `length`: a 100-byte tail
// of a 1000-byte archive starts at 900, so an end record at 78 is at 978.
Result<ZipEnd> ReadZipEnd(std::string_view tail, int64_t length) {
  if (tail.size() < kEndSize || static_cast<int64_t>(tail.size()) > length) {
    return Fail(Unmappable("no end record"));
  }
  const int64_t tail_offset = length - static_cast<int64_t>(tail.size());
  const std::optional<size_t> found = FindEndRecord(tail);
  if (!found) return Fail(Unmappable("no end record"));
  const size_t at = *found;
  // Both disk numbers must be 0, and the entry count of this disk must equal the total.
  if (Little(tail, at + 4, 2) != 0 || Little(tail, at + 6, 2) != 0 ||
      Little(tail, at + 8, 2) != Little(tail, at + 10, 2)) {
    return Fail(Unmappable("an archive on several disks"));
  }
  ZipEnd end;
  end.entries = static_cast<int64_t>(Little(tail, at + 10, 2));
  end.directory_size = static_cast<int64_t>(Little(tail, at + 12, 4));
  end.directory_offset = static_cast<int64_t>(Little(tail, at + 16, 4));
  int64_t directory_end = tail_offset + static_cast<int64_t>(at);
  // One saturated value is enough to require the zip64 record.
  if (end.entries == kSaturated16 || end.directory_size == kSaturated32 ||
      end.directory_offset == kSaturated32) {
    if (auto read = ReadZip64End(tail, tail_offset, at, length, end, directory_end); !read) {
      return Fail(read.error());
    }
  }
  if (end.entries > kMaxZipEntries) return Fail("too many ZIP entries");
  // The directory must end exactly where the end record begins. With that at 978, offset 700 and
  // size 278 pass, while size 270 leaves a gap and fails. MapArchive relies on this when it cuts
  // the directory out of the tail.
  if (end.directory_offset + end.directory_size != directory_end) return Fail(kOutside);
  if (end.directory_size > kMaxDirectorySize) {
    return Fail(Unmappable("a central directory over 64 MiB"));
  }
  return end;
}

// Splits the directory into records laid end to end, whose number must be exactly the end record's
// count.
Result<std::vector<ZipEntry>> ReadZipDirectory(std::string_view directory, const ZipEnd& end) {
  std::vector<ZipEntry> entries;
  size_t at = 0;
  while (at < directory.size()) {
    // Checked before each record is parsed, so the list never grows past the count.
    if (static_cast<int64_t>(entries.size()) >= end.entries) {
      return Fail(Unmappable("more central directory records than the end record counts"));
    }
    if (at + kDirectoryEntrySize > directory.size() ||
        Little(directory, at, 4) != kDirectorySignature) {
      return Fail(Unmappable("a malformed central directory"));
    }
    ZipEntry entry;
    // The high byte of the version field names the host system, which decides how `attributes` is
    // to be read.
    entry.creator = static_cast<uint8_t>(Little(directory, at + 5, 1));
    entry.flags = static_cast<uint16_t>(Little(directory, at + 8, 2));
    entry.method = static_cast<uint16_t>(Little(directory, at + 10, 2));
    entry.compressed_size = static_cast<int64_t>(Little(directory, at + 20, 4));
    entry.size = static_cast<int64_t>(Little(directory, at + 24, 4));
    const auto name_length = static_cast<size_t>(Little(directory, at + 28, 2));
    const auto extra_length = static_cast<size_t>(Little(directory, at + 30, 2));
    const auto comment_length = static_cast<size_t>(Little(directory, at + 32, 2));
    const uint64_t disk = Little(directory, at + 34, 2);
    entry.attributes = static_cast<uint32_t>(Little(directory, at + 38, 4));
    entry.local_offset = static_cast<int64_t>(Little(directory, at + 42, 4));
    // The three lengths are 16 bits each, so the sum cannot overflow. With a 46-byte fixed part
    // and an 8-byte name alone, the next record starts 54 bytes on.
    const size_t record = kDirectoryEntrySize + name_length + extra_length + comment_length;
    if (at + record > directory.size()) return Fail(Unmappable("a malformed central directory"));
    entry.name = std::string(directory.substr(at + kDirectoryEntrySize, name_length));
    std::string_view extra = directory.substr(at + kDirectoryEntrySize + name_length, extra_length);
    // Saturation is judged on the 32-bit values before the call replaces them.
    if (!ApplyZip64(extra, entry, entry.size == kSaturated32, entry.compressed_size == kSaturated32,
                    entry.local_offset == kSaturated32) ||
        (disk != 0 && disk != kSaturated16)) {
      return Fail(Unmappable("a malformed central directory record for " + Quote(entry.name)));
    }
    entries.push_back(std::move(entry));
    at += record;
  }
  if (static_cast<int64_t>(entries.size()) != end.entries) {
    return Fail(Unmappable("fewer central directory records than the end record counts"));
  }
  return entries;
}

// Keeps the file records that agree with the manifest; a single one that does not rejects the
// archive. A file's slot runs from its local header to the next record's offset: with files at 100
// and 500 and the directory at 900, the slots are [100, 500) and [500, 900). The result points
// into `manifest`, which must outlive it.
Result<std::vector<MappedEntry>> MapEntries(const std::vector<ZipEntry>& entries, const ZipEnd& end,
                                            const release::Manifest& manifest) {
  if (static_cast<int64_t>(entries.size()) > kMaxZipEntries) return Fail("too many ZIP entries");
  // Directory records count too, since their local headers also bound the file before them.
  std::vector<int64_t> offsets;
  offsets.reserve(entries.size());
  for (const auto& entry : entries) offsets.push_back(entry.local_offset);
  std::sort(offsets.begin(), offsets.end());

  std::vector<MappedEntry> mapped;
  std::set<std::string> seen;
  std::set<int64_t> file_offsets;
  for (const auto& entry : entries) {
    const ZipEntryKind kind = KindOfZipEntry(entry.name, entry.creator, entry.attributes);
    if (kind.directory) {
      // The slash is taken off before the path check. Directory records are not mapped: the entry
      // stream makes the folders its files need, so an empty folder in the archive is not created.
      std::string bare =
          entry.name.ends_with('/') ? entry.name.substr(0, entry.name.size() - 1) : entry.name;
      if (!release::SafePath(bare)) return Fail("unsafe ZIP directory");
      continue;
    }
    const std::string quoted = Quote(entry.name);
    auto listed = manifest.Files.find(entry.name);
    // `seen` catches a name listed twice, and a stored entry must have equal sizes because its
    // data is the file itself.
    if (listed == manifest.Files.end() || seen.contains(entry.name) || kind.special ||
        entry.size != listed->second.Size ||
        (entry.method == kStored && entry.compressed_size != entry.size)) {
      return Fail("ZIP differs from signed manifest: " + quoted);
    }
    if ((entry.method != kStored && entry.method != kDeflated) || (entry.flags & kEncrypted) != 0) {
      return Fail("ZIP entry " + quoted + " uses an unsupported method");
    }
    // A lower bound: the local extra field's length is not known until the local header is read,
    // where ReadLocalHeader checks the slot again.
    const int64_t needed =
        static_cast<int64_t>(kLocalHeaderFixedSize + entry.name.size()) + entry.compressed_size;
    if (entry.local_offset < 0 || entry.compressed_size < 0 ||
        entry.local_offset > end.directory_offset ||
        needed > end.directory_offset - entry.local_offset) {
      return Fail("ZIP entry " + quoted + " lies outside the signed archive");
    }
    auto next = std::upper_bound(offsets.begin(), offsets.end(), entry.local_offset);
    // A record that claims a place past the central directory (a directory entry, which is
    // never fetched) must not stretch the slot beyond the archive.
    const int64_t slot_end =
        next == offsets.end() ? end.directory_offset : std::min(*next, end.directory_offset);
    // upper_bound passes over equal offsets, so two files both at 100 would get the same slot and
    // both fit; the set of offsets catches them. A directory record may share a file's offset.
    if (!file_offsets.insert(entry.local_offset).second || slot_end - entry.local_offset < needed) {
      return Fail("ZIP entry " + quoted + " overlaps another entry");
    }
    seen.insert(entry.name);
    mapped.push_back({entry.name, &listed->second, entry.method, entry.flags, entry.compressed_size,
                      entry.local_offset, slot_end});
  }
  // Every name in `seen` is distinct and in the manifest, so equal counts mean equal sets.
  if (seen.size() != manifest.Files.size()) return Fail("ZIP is missing signed files");
  // The entry stream needs its jobs in this order.
  std::sort(mapped.begin(), mapped.end(), [](const MappedEntry& a, const MappedEntry& b) {
    return a.local_offset < b.local_offset;
  });
  return mapped;
}

// Needs at most two reads, each of a half-open range [from, to): the tail, and the directory's
// front when it starts before the tail.
Result<ArchiveMap> MapArchive(const ReadArchiveBytes& read, int64_t length,
                              const release::Manifest& manifest) {
  if (length <= 0) return Fail(Unmappable("an empty archive"));
  const int64_t tail_from = std::max<int64_t>(0, length - kTailRead);
  auto tail = read(tail_from, length);
  if (!tail) return Fail(tail.error());
  auto end = ReadZipEnd(*tail, length);
  if (!end) return Fail(end.error());
  std::string directory;
  if (end->directory_offset >= tail_from) {
    directory = tail->substr(static_cast<size_t>(end->directory_offset - tail_from),
                             static_cast<size_t>(end->directory_size));
  } else {
    // A central directory longer than the tail: the missing front, once.
    auto front = read(end->directory_offset, tail_from);
    if (!front) return Fail(front.error());
    // With the tail from 5000 and a 1000-byte directory at 4200, the front is [4200, 5000) and the
    // tail gives its first 200 bytes.
    directory = *front + tail->substr(0, static_cast<size_t>(end->directory_offset +
                                                             end->directory_size - tail_from));
  }
  auto entries = ReadZipDirectory(directory, *end);
  if (!entries) return Fail(entries.error());
  auto mapped = MapEntries(*entries, *end, manifest);
  if (!mapped) return Fail(mapped.error());
  return ArchiveMap{*end, std::move(*mapped)};
}

}  // namespace talmora::archive
