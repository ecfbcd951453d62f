#include <windows.h>

#include <cstdio>
#include <cstring>
#include <iterator>

#include "platform/user_cache.h"
#include "platform/win32_edge.h"

namespace talmora::platform {

std::optional<std::string> UserCacheDir() {
  wchar_t buffer[32768];
  const DWORD length = ::GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, std::size(buffer));
  if (length == 0 || length >= std::size(buffer)) return std::nullopt;
  return win32::Narrow({buffer, length}) + "\\Talmora\\Launcher\\Cache";
}

// The linker's build id (--build-id) is the signature of the CodeView entry in the program's debug
// directory, read from the image as it is loaded; written as its GUID, the way the binutils
// show it.
std::string ProgramBuildId() {
  const auto* base = reinterpret_cast<const unsigned char*>(::GetModuleHandleW(nullptr));
  if (base == nullptr) return {};
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return {};
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE) return {};
  const IMAGE_DATA_DIRECTORY& debug = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DEBUG];
  const auto* entries = reinterpret_cast<const IMAGE_DEBUG_DIRECTORY*>(base + debug.VirtualAddress);
  for (DWORD i = 0; debug.VirtualAddress != 0 && i < debug.Size / sizeof(*entries); ++i) {
    const IMAGE_DEBUG_DIRECTORY& entry = entries[i];
    // "RSDS", the signature GUID, the age, a file name.
    if (entry.Type != IMAGE_DEBUG_TYPE_CODEVIEW || entry.AddressOfRawData == 0 ||
        entry.SizeOfData < 24 || std::memcmp(base + entry.AddressOfRawData, "RSDS", 4) != 0) {
      continue;
    }
    GUID signature;
    std::memcpy(&signature, base + entry.AddressOfRawData + 4, sizeof(signature));
    char id[33];
    std::snprintf(id, sizeof(id), "%08lx%04x%04x", static_cast<unsigned long>(signature.Data1),
                  signature.Data2, signature.Data3);
    for (size_t k = 0; k < sizeof(signature.Data4); ++k) {
      std::snprintf(id + 16 + 2 * k, 3, "%02x", signature.Data4[k]);
    }
    return id;
  }
  return {};
}

}  // namespace talmora::platform
