// The served directory as deploy touches it: every path below the web root is walked one
// component at a time through directory descriptors opened without following links, so that a
// link planted anywhere inside (to another disk, to the published repository) is refused
// instead of written through or emptied. The web root itself may be reached through a link.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/directory.h"

namespace talmora::publish {

// The temporary names deploy writes beside a file before renaming it into place.
inline constexpr std::string_view kTemporaryPrefix = ".deploy-";

class WebRoot {
 public:
  // Opens `path` (created if absent) as a directory.
  static Result<WebRoot> Open(const std::string& path);

  const std::string& path() const { return path_; }

  // Every entry below `top` ("metadata", "targets"), as paths relative to the web root; none if
  // `top` is absent. A link or anything but a file or a directory is refused.
  Result<std::vector<std::string>> Files(const std::string& top) const;
  // Files at the top of the web root whose names start with kTemporaryPrefix.
  Result<std::vector<std::string>> TopTemporaries() const;
  // The content of `relative`, or an error with ENOENT when it is absent; one larger than
  // `limit` bytes fails with "PATH exceeds limit" and is not read whole.
  Result<std::string> Read(const std::string& relative, int64_t limit = INT64_MAX) const;
  // Hands `relative`'s content to `sink` in chunks; false when it is absent.
  Result<bool> ReadChunks(const std::string& relative,
                          const std::function<Status(std::string_view)>& sink) const;
  // Writes `relative` whole or not at all: `fill` writes to a temporary name beside it through
  // `write`, which is made durable and renamed over it. Missing directories are made.
  using Writer = std::function<Status(std::string_view)>;
  Status Put(const std::string& relative,
             const std::function<Status(const Writer& write)>& fill) const;
  Status Remove(const std::string& relative) const;

 private:
  WebRoot(std::string path, platform::Directory root)
      : path_(std::move(path)), root_(std::move(root)) {}
  // The directory holding `relative`, and its last component: the web root itself, or a
  // directory below it opened on the way and kept in `below`.
  Result<const platform::Directory*> Parent(const std::string& relative, bool create,
                                            std::string& name,
                                            std::optional<platform::Directory>& below) const;

  std::string path_;
  platform::Directory root_;
};

}  // namespace talmora::publish
