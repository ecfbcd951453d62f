// The edge to Win32, for the platform layer's Windows files only: UTF-8 text of ours turned into
// the UTF-16 the system takes and back, paths given the "\\?\" form that lifts the 260-character
// limit, and the system's error codes turned into ours, so that an error reads and is recognised
// (system_code) as on Linux.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace talmora::platform::win32 {

// Nothing for text that is not UTF-8 or that holds a NUL (which would cut the name short).
std::optional<std::wstring> Wide(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string Narrow(std::wstring_view text);
// A path the system gave, as the code above the platform builds its own: "\\?\" dropped and
// "\" turned into "/", so splitting and joining it works the same as on Linux. LongPath and
// NativePath turn it back.
std::string PortablePath(std::wstring_view path);

// `path` as the system opens it: "/" turned into "\", made absolute against the working folder,
// and given the "\\?\" (or "\\?\UNC\") prefix, under which the system neither cuts the path at
// 260 characters nor reads "NUL" or "CON" in it as a device. Nothing for a path Wide refuses.
std::optional<std::wstring> LongPath(std::string_view path);
// `path` with "/" turned into "\", for the places that take no prefix (a program's working
// folder, a command line).
std::optional<std::wstring> NativePath(std::string_view path);

// A Win32 error code as our error: errno-like codes where one says the same ("no such file or
// directory", ENOENT), else the system's own text.
Error SystemError(DWORD code, std::string_view operation);
inline Error LastError(std::string_view operation) {
  return SystemError(::GetLastError(), operation);
}

// Whether a reparse point is a link to another name (a symbolic link, a junction, a mount
// point), which we refuse where Linux refuses a symbolic link; other reparse points (cloud
// placeholders, deduplicated files) are files like any other.
bool IsLinkTag(DWORD reparse_tag);
// Whether the open `file` is itself such a link (opened with FILE_FLAG_OPEN_REPARSE_POINT).
bool IsLink(HANDLE file);

}  // namespace talmora::platform::win32
