// An append-only text file that never grows past a bound: once the next write would take it past
// `limit` bytes, the file becomes "NAME.1" (replacing an older one) and writing goes on in a fresh
// "NAME". Nothing is dropped: the lines before the turn are in "NAME.1", so the most recent
// `limit` bytes or more are always on disk. A write larger than the limit goes whole into a fresh
// file. Opened like every file of ours: never through a final link, never a FIFO or a device.
//
// A turn that cannot be made (a folder where "NAME.1" goes) never lets the file grow past the
// bound: the file keeps its newest whole lines, at most half the limit, after a line of its own
// that says it dropped the older ones and why ("NAME cannot turn into NAME.1 (ERROR): its older
// lines are dropped to keep it within 8 MiB"). Keeping the newest half loses the least that still
// holds the bound: the lines of the running action are the newest, and half, not all that would
// fit, so that the next cut comes a half limit later rather than at every write.
//
// One writer at a time (the caller serialises); another process appending to the same name
// shares the turn: whoever finds the name already turned continues in the fresh file. A cut made
// while another process appends may drop the lines it writes in that instant.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/file_handle.h"

namespace talmora::platform {

class RotatingFile {
 public:
  // How a line of this file reads, for the note of a cut ("YYYY/MM/DD hh:mm:ss TEXT\n" in the
  // launcher log). Empty: the text and a line feed.
  using LineFormat = std::function<std::string(std::string_view text)>;

  // Opens `path` for appending, creating it (0600) when missing; `truncate` empties it and drops
  // an older "NAME.1" too, for a log that holds only the last run.
  static Result<RotatingFile> Open(std::string path, int64_t limit, bool truncate = false,
                                   LineFormat format = {});

  // Errors are the system's, naming the operation and the path. A turn that cannot be made is
  // not one (the cut is); `data` is written whatever happened to the turn or the cut.
  Status Append(std::string_view data);

  const std::string& path() const { return path_; }

 private:
  RotatingFile(std::string path, int64_t limit, LineFormat format, FileHandle fd, int64_t size)
      : path_(std::move(path)),
        limit_(limit),
        format_(std::move(format)),
        fd_(std::move(fd)),
        size_(size) {}
  // Turns the file before `incoming` more bytes are written.
  Status Rotate(int64_t incoming);
  // Keeps the newest lines and a note of `why` the turn failed, room left for `incoming` bytes.
  Status Cut(const Error& why, int64_t incoming);

  std::string path_;
  int64_t limit_;
  LineFormat format_;
  FileHandle fd_;
  int64_t size_;
};

}  // namespace talmora::platform
