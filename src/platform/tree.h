// Whole trees of folders, walked and removed without ever following a link: a link planted in
// a build's folder is listed and removed as the link it is, and what it names stays untouched.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/error.h"
#include "platform/directory.h"

namespace talmora::platform {

struct TreeEntry {
  std::string relative;  // "/"-separated, below the walked folder
  Directory::Kind kind = Directory::Kind::kOther;
};

// Calls `visit` for every entry below `root`, a folder before what it holds; the walk goes into
// a folder only when `visit` returns true for it, and never into a link. A link in `root`'s own
// place fails. The first error ends the walk.
Status WalkTree(const std::string& root, const std::function<bool(const TreeEntry&)>& visit);

// Removes `path` and everything below it; a link anywhere is removed, never what it names. A
// path already gone is no error.
Status RemoveTree(const std::string& path);

// The size of the regular file at `path`, a link not followed; none for anything else or nothing.
std::optional<int64_t> RegularFileSize(const std::string& path);

}  // namespace talmora::platform
