// ASCII-only case folding, for protocol texts (URL schemes, host names, header names) whose
// comparison must not depend on the locale.
#pragma once

#include <string>

namespace talmora {

inline std::string AsciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace talmora
