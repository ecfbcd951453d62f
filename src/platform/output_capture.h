// Carries a child program's standard output and error into a RotatingFile through a pipe, so a
// chatty game can run for days without filling the disk. A task of its own copies as the output
// arrives; the child never writes to the file itself.
//
// Use: Start, pass write_end() as the child's output, CloseWriteEnd() once the child has started
// (or failed to), and Finish() once it has ended. Finish takes what is still in the pipe and
// stops, even when a process the child left behind keeps the pipe open. After an error writing
// the file the output is read and dropped (the child never meets a closed pipe); the first such
// error comes back from Finish.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include "base/error.h"
#include "platform/file_handle.h"
#include "platform/rotating_file.h"

namespace talmora::platform {

class OutputCapture {
 public:
  static Result<std::unique_ptr<OutputCapture>> Start(RotatingFile file);
  ~OutputCapture();

  FileRef write_end() const { return write_end_.get(); }
  void CloseWriteEnd() { write_end_.Reset(); }
  Status Finish();

 private:
  OutputCapture(RotatingFile file, FileHandle read_end, FileHandle write_end);
  void copy();

  RotatingFile file_;
  FileHandle read_end_;
  FileHandle write_end_;
  std::atomic<bool> child_ended_{false};
  std::optional<Error> failure_;  // written by the copying task, read after it is joined
  std::jthread task_;
};

}  // namespace talmora::platform
