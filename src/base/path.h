// Lexical operations on slash-separated paths; nothing here touches the file system. On Windows
// "\" separates too (results use "/") and a drive's "C:/" is a root like "/".
#pragma once

#include <string>
#include <string_view>

namespace talmora::path {

// The shortest equivalent path: repeated slashes collapsed, "." dropped, ".." resolved against
// the preceding element, no trailing slash (except the root). An empty path gives ".".
std::string Clean(std::string_view path);
// The elements joined by "/" and cleaned; empty elements are skipped.
std::string Join(std::string_view a, std::string_view b);
// Everything but the last element, cleaned ("." for a bare name).
std::string Dir(std::string_view path);
// The last element.
std::string Base(std::string_view path);
bool IsAbs(std::string_view path);

}  // namespace talmora::path
