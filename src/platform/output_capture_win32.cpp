#include <windows.h>

#include <cstdint>

#include "platform/output_capture.h"
#include "platform/win32_edge.h"

namespace talmora::platform {
namespace {

// An anonymous pipe cannot be read without waiting, so the task looks how much is there first,
// and while it is empty, looks again this often whether the child has ended.
constexpr DWORD kQuietMilliseconds = 20;
constexpr int64_t kOutputAfterEnd = int64_t{1} << 20;

}  // namespace

Result<std::unique_ptr<OutputCapture>> OutputCapture::Start(RotatingFile file) {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  // Neither end is inherited: the start of the child hands it a copy of the write end alone.
  if (!::CreatePipe(&read_end, &write_end, nullptr, 64 * 1024)) {
    return Fail(win32::LastError("pipe"));
  }
  std::unique_ptr<OutputCapture> capture(
      new OutputCapture(std::move(file), FileHandle(read_end), FileHandle(write_end)));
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
  // As on Linux: once the child has ended, what is left in the pipe is taken, up to about a
  // pipe's worth, so that a process it left behind cannot keep the launch going for ever.
  int64_t after_end = 0;
  for (;;) {
    const bool ended = child_ended_;
    DWORD waiting = 0;
    if (!::PeekNamedPipe(read_end_.native(), nullptr, 0, nullptr, &waiting, nullptr)) {
      const DWORD error = ::GetLastError();
      if (error != ERROR_BROKEN_PIPE) {
        failure_ = win32::SystemError(error, "read output of the child program");
      }
      return;  // every writer has closed the pipe
    }
    if (waiting == 0) {
      if (ended) return;
      ::Sleep(kQuietMilliseconds);
      continue;
    }
    DWORD n = 0;
    if (!::ReadFile(read_end_.native(), buffer, std::min<DWORD>(waiting, sizeof buffer), &n,
                    nullptr)) {
      const DWORD error = ::GetLastError();
      if (error != ERROR_BROKEN_PIPE) {
        failure_ = win32::SystemError(error, "read output of the child program");
      }
      return;
    }
    if (ended && (after_end += n) > kOutputAfterEnd) return;
    // After a failed write the output is still read and dropped: a pipe nobody reads would stop
    // a game whose only fault is a full disk.
    if (failure_) continue;
    if (auto written = file_.Append({buffer, n}); !written) failure_ = written.error();
  }
}

}  // namespace talmora::platform
