#include "platform/output_capture.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace talmora::platform {
namespace {

// How often the copying task looks whether the child has ended while the pipe is quiet.
constexpr int kQuietPollMilliseconds = 100;
constexpr int64_t kAfterEndLimit = int64_t{1} << 20;

}  // namespace

Result<std::unique_ptr<OutputCapture>> OutputCapture::Start(RotatingFile file) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return Fail(Error::System(errno, "pipe"));
  FileHandle read_end(ends[0]);
  FileHandle write_end(ends[1]);
  // Reads never block, so the task can notice the child's end between two reads.
  if (::fcntl(read_end.native(), F_SETFL, O_NONBLOCK) != 0)
    return Fail(Error::System(errno, "pipe"));
  std::unique_ptr<OutputCapture> capture(
      new OutputCapture(std::move(file), std::move(read_end), std::move(write_end)));
  capture->task_ = std::jthread([raw = capture.get()] { raw->copy(); });
  return capture;
}

OutputCapture::OutputCapture(RotatingFile file, FileHandle read_end, FileHandle write_end)
    : file_(std::move(file)), read_end_(std::move(read_end)), write_end_(std::move(write_end)) {}

OutputCapture::~OutputCapture() { (void)Finish(); }

Status OutputCapture::Finish() {
  CloseWriteEnd();
  child_ended_ = true;
  if (task_.joinable()) task_.join();
  if (failure_) return Fail(*failure_);
  return {};
}

void OutputCapture::copy() {
  char buffer[64 * 1024];
  // Once the child has ended, only what is left in the pipe is taken, up to a pipe's worth or
  // so: a process the child left behind that keeps writing must not keep the game's launch, and
  // the installation lock with it, going for ever.
  int64_t after_end = 0;
  for (;;) {
    // The flag is read before the pipe: read after it, an empty pipe could hide output the child
    // wrote just before it ended.
    const bool ended = child_ended_;
    const ssize_t n = ::read(read_end_.native(), buffer, sizeof buffer);
    if (n > 0 && ended && (after_end += n) > kAfterEndLimit) return;
    if (n > 0) {
      // After a failed write the output is still read and dropped: a closed pipe would end a
      // game whose only fault is a full disk.
      if (failure_) continue;
      if (auto written = file_.Append({buffer, static_cast<size_t>(n)}); !written) {
        failure_ = written.error();
      }
      continue;
    }
    if (n == 0) return;  // every writer has closed the pipe
    if (errno == EINTR) continue;
    if (errno != EAGAIN) {
      failure_ = Error::System(errno, "read output of the child program");
      return;
    }
    // The pipe is empty. Once the child has ended, an empty pipe is the end of its output: a
    // process it left behind may hold the pipe open for ever.
    if (ended) return;
    pollfd wait{read_end_.native(), POLLIN, 0};
    (void)::poll(&wait, 1, kQuietPollMilliseconds);
  }
}

}  // namespace talmora::platform
