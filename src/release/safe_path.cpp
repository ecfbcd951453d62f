/*
 * Decides whether a path or version string may be used in file names. SafePath checks the whole
 * string first, then each component, under rules that also suit Windows, whatever platform it runs
 * on.
 */
#include "release/safe_path.h"

#include "base/path.h"

namespace talmora::release {
namespace {

bool AsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The path-character pattern ^[A-Za-z0-9_./ -]+$, without a regular-expression engine.
bool PathCharacter(char c) {
  return AsciiAlnum(c) || c == '_' || c == '.' || c == '/' || c == ' ' || c == '-';
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool ReservedDeviceName(std::string_view component) {
  // Windows reserves device names whatever the extension or case: "nul.txt" has the stem "nul" and
  // is refused. "com1" is refused too, while "com10" has five characters and passes.
  std::string_view stem = component.substr(0, component.find('.'));
  std::string upper;
  for (char c : stem) upper.push_back(Upper(c));
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
         upper[3] >= '0' && upper[3] <= '9';
}

bool SafeComponent(std::string_view component) {
  if (component == "." || component == "..") return false;
  // Windows drops trailing dots and spaces, so "a." and "a" would name the same file.
  if (component.ends_with('.') || component.ends_with(' ')) return false;
  return !ReservedDeviceName(component);
}

}  // namespace

bool SafePath(std::string_view path) {
  if (path.empty() || path.size() > kMaxPathBytes) return false;
  for (char c : path) {
    if (!PathCharacter(c)) return false;
  }
  if (path.front() == '/') return false;
  // Only a path already in Clean's form passes, so one file cannot appear under two spellings.
  if (talmora::path::Clean(path) != path) return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (!SafeComponent(path.substr(start, end - start))) return false;
    start = end + 1;
  }
  return true;
}

bool ValidVersion(std::string_view version) {
  // No slash is allowed, so a version placed in a target name cannot add a folder.
  if (version.empty() || version.size() > 64 || !AsciiAlnum(version.front())) return false;
  for (char c : version.substr(1)) {
    if (!AsciiAlnum(c) && c != '.' && c != '_' && c != '+' && c != '-') return false;
  }
  return true;
}

}  // namespace talmora::release
