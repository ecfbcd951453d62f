// The ZIP records as this folder reads and writes them: their signatures, fixed sizes and the
// few field values both sides agree on. All numbers in the records are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace talmora::archive {

inline constexpr uint32_t kLocalSignature = 0x04034b50;
inline constexpr uint32_t kDirectorySignature = 0x02014b50;
inline constexpr uint32_t kEndSignature = 0x06054b50;
inline constexpr uint32_t kZip64EndSignature = 0x06064b50;
inline constexpr uint32_t kZip64LocatorSignature = 0x07064b50;

// The fixed parts, before any name, extra field or comment.
inline constexpr size_t kLocalHeaderFixedSize = 30;
inline constexpr size_t kDirectoryEntrySize = 46;
inline constexpr size_t kEndSize = 22;
inline constexpr size_t kZip64EndSize = 56;
inline constexpr size_t kZip64LocatorSize = 20;

// The extra field that carries the 64-bit values of saturated fields.
inline constexpr uint16_t kZip64ExtraId = 0x0001;
inline constexpr uint32_t kSaturated32 = 0xffffffff;
inline constexpr uint16_t kSaturated16 = 0xffff;

inline constexpr uint16_t kStored = 0;
inline constexpr uint16_t kDeflated = 8;

// General purpose flags.
inline constexpr uint16_t kEncrypted = 1;
inline constexpr uint16_t kMaximumCompression = 2;  // deflate's level 9
inline constexpr uint16_t kDataDescriptor = 8;
inline constexpr uint16_t kUtf8Name = 0x800;

}  // namespace talmora::archive
