#include "archive/zip_entry_kind.h"

namespace talmora::archive {
namespace {

constexpr uint8_t kUnixCreator = 3;
constexpr uint32_t kDosDirectory = 0x10;
// The file type bits of a Unix mode as ZIP archives store them, whatever the host's own are.
constexpr uint32_t kUnixTypeMask = 0170000;
constexpr uint32_t kUnixDirectory = 0040000;
constexpr uint32_t kUnixRegular = 0100000;

}  // namespace

ZipEntryKind KindOfZipEntry(std::string_view name, uint8_t creator, uint32_t attributes) {
  const uint32_t unix_mode = creator == kUnixCreator ? attributes >> 16 : 0;
  const uint32_t type = unix_mode & kUnixTypeMask;
  ZipEntryKind kind;
  kind.directory = name.ends_with('/') || (unix_mode != 0 && type == kUnixDirectory) ||
                   (creator != kUnixCreator && (attributes & kDosDirectory) != 0);
  kind.special = type != 0 && type != kUnixRegular;
  return kind;
}

}  // namespace talmora::archive
