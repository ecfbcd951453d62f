// The signed archives that lie about their entries (hostile-zip.py's mutations of an honest one,
// made on data/f02.pak) and the one error each gives, whichever launcher build and transfer reads
// them: the Linux launcher's tests and launcher.exe's under Wine take their cases from here.
#pragma once

#include <string>

namespace talmora {

struct HostileArchive {
  const char* mutation;  // hostile-zip.py's name for it
  const char* error;     // the launcher's standard error
};

inline constexpr const char* kHostileEntry = "data/f02.pak";

inline constexpr HostileArchive kHostileArchives[] = {
    {"local-name", "ZIP local header differs from the central directory: \"data/f02.pak\"\n"},
    {"local-encrypted", "ZIP local header differs from the central directory: \"data/f02.pak\"\n"},
    {"size", "ZIP differs from signed manifest: \"data/f02.pak\"\n"},
};

}  // namespace talmora
