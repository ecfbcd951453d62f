// The one rule for relative paths taken from manifests, archives and state files: short, plain
// characters, already clean, no "." or ".." components, no component that the Windows file system
// would silently alter (a trailing dot or space) or treat as a device (CON, COM1, ...). A path
// that passes cannot leave the directory it is joined to, on either platform.
#pragma once

#include <string_view>

namespace talmora::release {

inline constexpr size_t kMaxPathBytes = 220;

bool SafePath(std::string_view path);

// 1 to 64 characters: a letter or digit, then letters, digits, ".", "_", "+" or "-".
bool ValidVersion(std::string_view version);

}  // namespace talmora::release
