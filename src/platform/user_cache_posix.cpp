#include "platform/user_cache.h"

#include <elf.h>
#include <link.h>

#include <cstdlib>
#include <cstring>

#include "base/hex.h"
#include "base/path.h"

namespace talmora::platform {

std::optional<std::string> UserCacheDir() {
  std::string cache_home;
  if (const char* value = std::getenv("XDG_CACHE_HOME"); value != nullptr && value[0] == '/') {
    cache_home = value;  // a relative one is invalid and ignored, as the base directory rules say
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    cache_home = path::Join(home, ".cache");
  } else {
    return std::nullopt;
  }
  return path::Join(path::Join(cache_home, "Talmora"), "Launcher");
}

namespace {

// Reads the GNU build id note of the first object the loader reports: the program itself.
int FindBuildId(dl_phdr_info* info, size_t, void* data) {
  auto* id = static_cast<std::string*>(data);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type != PT_NOTE) continue;
    const auto* at = reinterpret_cast<const uint8_t*>(info->dlpi_addr + header.p_vaddr);
    const uint8_t* end = at + header.p_memsz;
    while (at + sizeof(ElfW(Nhdr)) <= end) {
      ElfW(Nhdr) note;
      std::memcpy(&note, at, sizeof note);
      const uint8_t* name = at + sizeof note;
      const uint8_t* desc = name + ((note.n_namesz + 3) & ~3u);
      const uint8_t* next = desc + ((note.n_descsz + 3) & ~3u);
      if (next > end) break;
      if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
          std::memcmp(name, "GNU", 4) == 0) {
        *id = HexEncode(std::span<const uint8_t>(desc, note.n_descsz));
        return 1;
      }
      at = next;
    }
  }
  return 1;  // only the program itself is asked
}

}  // namespace

std::string ProgramBuildId() {
  std::string id;
  dl_iterate_phdr(FindBuildId, &id);
  return id;
}

}  // namespace talmora::platform
