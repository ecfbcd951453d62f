/*
 * Works on paths purely as text. Each operation first turns separators into "/" where the platform
 * needs it; Clean then splits off the root and rebuilds the rest from a stack of elements, and
 * Join and Dir pass their results through it.
 */
#include "base/path.h"

#include <vector>

namespace talmora::path {
namespace {

// Windows also separates with "\" and starts an absolute path at a drive ("C:/"); what the
// system returns reaches us with "/" already, what a person types may have either.
#ifdef _WIN32
constexpr bool kWindowsPaths = true;
#else
constexpr bool kWindowsPaths = false;
#endif

std::string Separated(std::string_view path) {
  std::string out(path);
  if (kWindowsPaths) {
    for (char& c : out) {
      if (c == '\\') c = '/';
    }
  }
  return out;
}

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The root `path` (separated by "/") starts at: "/", a drive's "C:/", or none.
std::string_view RootOf(std::string_view path) {
  if (kWindowsPaths && path.size() >= 3 && IsDriveLetter(path[0]) && path[1] == ':' &&
      path[2] == '/') {
    return path.substr(0, 3);
  }
  if (!path.empty() && path.front() == '/') return path.substr(0, 1);
  return {};
}

}  // namespace

std::string Clean(std::string_view raw) {
  if (raw.empty()) return ".";
  // The views in `root`, `path` and `parts` point into this string, so it must outlive them.
  const std::string separated = Separated(raw);
  const std::string_view root = RootOf(separated);
  const std::string_view path = std::string_view(separated).substr(root.size());
  std::vector<std::string_view> parts;
  size_t dotdots = 0;  // leading ".." elements of a relative path, which cannot be resolved
  size_t start = 0;
  // `start` ends up one past the size, which stops the loop after the last element, even an empty
  // one.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view element = path.substr(start, end - start);
    start = end + 1;
    if (element.empty() || element == ".") continue;
    if (element == "..") {
      // Only a real element can be cancelled, not a kept "..": "../../a/../b" gives "../../b".
      // Under a root a surplus ".." is dropped, so "/../a" gives "/a".
      if (parts.size() > dotdots) {
        parts.pop_back();
      } else if (root.empty()) {
        parts.push_back(element);
        ++dotdots;
      }
      continue;
    }
    parts.push_back(element);
  }
  std::string out(root);
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.push_back('/');
    out.append(parts[i]);
  }
  return out.empty() ? "." : out;
}

std::string Join(std::string_view a, std::string_view b) {
  if (a.empty()) return b.empty() ? std::string() : Clean(b);
  if (b.empty()) return Clean(a);
  // A leading slash in `b` does not restart the path: "a" and "/b" give "a/b". A ".." in `b` can
  // cancel elements of `a`: "a" and "../b" give "b".
  std::string joined(a);
  joined.push_back('/');
  joined.append(b);
  return Clean(joined);
}

std::string Dir(std::string_view raw) {
  const std::string path = Separated(raw);
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // The slash is kept so that "/a" gives "/" rather than "."; Clean removes it from "a/b", giving
  // "a".
  return Clean(std::string_view(path).substr(0, slash + 1));
}

std::string Base(std::string_view raw) {
  const std::string separated = Separated(raw);
  std::string_view path = separated;
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  // The size test leaves a lone "/" as it is, where removing the prefix would empty it.
  if (slash != std::string_view::npos && path.size() > 1) path.remove_prefix(slash + 1);
  return std::string(path);
}

bool IsAbs(std::string_view path) { return !RootOf(Separated(path)).empty(); }

}  // namespace talmora::path
