// A folder opened once, with a link in its place refused: every name below is looked up in that
// folder, so nothing is read, written or removed anywhere else, whatever is renamed meanwhile.
// For folders of files that are cheap to lose (caches): nothing here is flushed to the disk.
// Errors are the system's, naming the operation and the path. One thread at a time.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "platform/unique_fd.h"

namespace talmora::platform {

class Directory {
 public:
  struct Entry {
    std::string name;
    bool regular = false;  // a link counts as what it is, not as what it points to
    int64_t modified_ns = 0;
  };

  // Fails on a link, and on anything that is not a folder.
  static Result<Directory> Open(const std::string& path);

  // Every entry but "." and ".."; one that disappears while listed is left out.
  Result<std::vector<Entry>> List() const;
  // A new file (an existing name fails) with exactly `data`; a failed write removes it again.
  Status WriteNew(const std::string& name, std::string_view data, mode_t mode) const;
  // Replaces `to` (a link there is replaced, not followed).
  Status Rename(const std::string& from, const std::string& to) const;
  // A file or link; one already gone is no error.
  Status Remove(const std::string& name) const;

  const std::string& path() const { return path_; }

 private:
  Directory(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
  std::string Shown(const std::string& name) const;

  UniqueFd fd_;
  std::string path_;
};

}  // namespace talmora::platform
