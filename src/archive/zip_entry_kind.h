// What a ZIP entry is, read from its central directory record alone: one rule for an archive
// read whole from disk and for one read by range, so a hostile archive is refused the same way
// either way.
#pragma once

#include <cstdint>
#include <string_view>

namespace talmora::archive {

struct ZipEntryKind {
  bool directory = false;
  bool special = false;  // a Unix type other than a regular file (a link, a device, ...)
};

// From the entry's name, its creator system (the high byte of "version made by") and its
// external attributes; links are not followed, and the host's own type bits do not count.
ZipEntryKind KindOfZipEntry(std::string_view name, uint8_t creator, uint32_t attributes);

}  // namespace talmora::archive
