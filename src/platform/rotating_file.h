// An append-only text file that never grows past a bound: once the next write would take it past
// `limit` bytes, the file becomes "NAME.1" (replacing an older one) and writing goes on in a fresh
// "NAME". Nothing is dropped: the lines before the turn are in "NAME.1", so the most recent
// `limit` bytes or more are always on disk. A write larger than the limit goes whole into a fresh
// file. Opened like every file of ours: never through a final link. A turn that fails (a folder
// where "NAME.1" goes) loses no line: writing goes on in the file at hand. One writer at a time
// (the caller serialises); another process appending to the same name shares the turn: whoever
// finds the name already turned continues in the fresh file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/unique_fd.h"

namespace talmora::platform {

class RotatingFile {
 public:
  // Opens `path` for appending, creating it (0600) when missing; `truncate` empties it and drops
  // an older "NAME.1" too, for a log that holds only the last run.
  static Result<RotatingFile> Open(std::string path, int64_t limit, bool truncate = false);

  Status Append(std::string_view data);

  const std::string& path() const { return path_; }

 private:
  RotatingFile(std::string path, int64_t limit, UniqueFd fd, int64_t size)
      : path_(std::move(path)), limit_(limit), fd_(std::move(fd)), size_(size) {}
  // Turns the file before `incoming` more bytes are written.
  Status Rotate(int64_t incoming);

  std::string path_;
  int64_t limit_;
  UniqueFd fd_;
  int64_t size_;
};

}  // namespace talmora::platform
