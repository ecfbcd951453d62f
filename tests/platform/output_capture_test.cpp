/*
 * Sends the output of real shell commands through an OutputCapture into a size-limited
 * RotatingFile and checks what is left on disk. RunCaptured holds the order for all tests: open
 * the log, start the capture, start the child with its write end, close our copy, wait, finish.
 * The last two tests leave a process behind that still holds the pipe, where Finish must return
 * all the same.
 */
#include "platform/output_capture.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "platform/files.h"
#include "platform/process.h"
#include "support/temp_dir.h"

namespace talmora::platform {
namespace {

using testing::TempDir;

// Runs `script` under /bin/sh with its output captured into `log` (limit `limit` bytes).
Result<int> RunCaptured(const std::string& script, const std::string& log, int64_t limit) {
  auto file = RotatingFile::Open(log, limit, /*truncate=*/true);
  if (!file) return Fail(file.error());
  auto capture = OutputCapture::Start(std::move(*file));
  if (!capture) return Fail(capture.error());
  ProcessSpec spec;
  spec.executable = "/bin/sh";
  spec.args = {"-c", script};
  spec.environment = CurrentEnvironment();
  spec.output = (*capture)->write_end();
  // Our copy of the write end is closed right after the start, even a failed one: while it is
  // open, the reading side could not see the end of the pipe.
  auto pid = StartProcess(spec);
  (*capture)->CloseWriteEnd();
  if (!pid) return Fail(pid.error());
  auto code = WaitExitCode(*pid);
  // Finish comes after the child's end, so the child has written its last bytes by then. A failure
  // here is returned in place of the exit code.
  if (auto finished = (*capture)->Finish(); !finished) return Fail(finished.error());
  return code;
}

TEST(OutputCapture, KeepsStandardOutputAndErrorInOrderUpToTheLastByte) {
  TempDir dir;
  auto code = RunCaptured("echo out; echo err >&2; printf last", dir / "game.log", 1 << 20);
  ASSERT_TRUE(code) << code.error().message();
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(ReadFile(dir / "game.log").value(), "out\nerr\nlast");
}

TEST(OutputCapture, AChattyChildStaysWithinTheBoundAndTheNewestOutputIsKept) {
  TempDir dir;
  // 3,000 numbered lines of 1,000 bytes: about 3 MiB through a 1 MiB log.
  auto code = RunCaptured("i=0; while [ $i -lt 3000 ]; do printf '%0999d\\n' $i; i=$((i+1)); done",
                          dir / "game.log", 1 << 20);
  ASSERT_TRUE(code) << code.error().message();
  const std::string newest = ReadFile(dir / "game.log").value();
  const std::string older = ReadFile(dir / "game.log.1").value();
  EXPECT_LE(newest.size(), size_t{1} << 20);
  EXPECT_LE(older.size(), size_t{1} << 20);
  const std::string both = older + newest;
  ASSERT_GE(both.size(), size_t{1000});
  // One line is 995 zeros, `2999` and a newline, 1,000 bytes. `older` goes first in `both`, so the
  // line is found whole even if rotation cut through it.
  EXPECT_EQ(both.substr(both.size() - 1000), std::string(995, '0') + "2999\n");
}

TEST(OutputCapture, FinishesWhenAProcessLeftBehindHoldsThePipe) {
  TempDir dir;
  // The background sleep inherits the pipe and outlives the child by far.
  auto code = RunCaptured("sleep 600 & echo $! > '" + dir / "sleeper" + "'; echo started",
                          dir / "game.log", 1 << 20);
  const std::string sleeper = ReadFile(dir / "sleeper").value_or("");
  // Killed before the asserts, so a failing test does not leave the sleep running.
  if (!sleeper.empty()) ::kill(std::stoi(sleeper), SIGKILL);
  ASSERT_TRUE(code) << code.error().message();
  EXPECT_EQ(ReadFile(dir / "game.log").value(), "started\n");
}

TEST(OutputCapture, FinishesWhenAProcessLeftBehindKeepsWriting) {
  TempDir dir;
  auto code = RunCaptured("yes & echo $! > '" + dir / "writer" + "'; echo started",
                          dir / "game.log", 1 << 20);
  const std::string writer = ReadFile(dir / "writer").value_or("");
  if (!writer.empty()) ::kill(std::stoi(writer), SIGKILL);
  // Before, the copying went on as long as the writer did, and this never returned.
  ASSERT_TRUE(code) << code.error().message();
  EXPECT_EQ(*code, 0);
  // How much `yes` writes depends on timing, so just the bound is checked.
  EXPECT_LE(ReadFile(dir / "game.log").value().size(), size_t{1} << 20);
}

}  // namespace
}  // namespace talmora::platform
