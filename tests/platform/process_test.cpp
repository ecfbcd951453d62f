// Waiting for a program under a context: once the context is done the program is ended, asked
// first and killed when it does not listen, and nothing of it is left.
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace talmora::platform {
namespace {

TEST(WaitProcess, EndsTheProgramOnceTheContextIsDone) {
  const struct Case {
    std::string name, script;
  } cases[] = {
      {"a program that ends when asked", "echo ready; exec sleep 60"},
      {"a program that ignores SIGTERM", "trap '' TERM; echo ready; exec sleep 60"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessSpec spec;
    spec.executable = "/bin/sh";
    spec.args = {"-c", c.script};
    int output[2];
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    spec.output = FileRef(output[1]);
    auto pid = StartProcess(spec);
    ::close(output[1]);
    ASSERT_TRUE(pid) << pid.error().message();
    // Once it says so, the program is set up as the case says.
    char ready = 0;
    EXPECT_EQ(::read(output[0], &ready, 1), 1);
    ::close(output[0]);
    Context cancelled = Context::WithCancel(Context::Background());
    cancelled.Cancel();
    auto waited = WaitProcess(*pid, cancelled, std::chrono::milliseconds(200));
    ASSERT_FALSE(waited);
    EXPECT_TRUE(Is(waited.error(), kCanceled)) << waited.error().message();
    EXPECT_EQ(::waitpid(static_cast<pid_t>(pid->value), nullptr, WNOHANG), -1)
        << "the program was not waited for";
    EXPECT_EQ(errno, ECHILD);
  }
}

TEST(WaitProcess, ALiveContextWaitsForTheProgramsEnd) {
  ProcessSpec spec;
  spec.executable = "/bin/sh";
  spec.args = {"-c", "exit 3"};
  auto pid = StartProcess(spec);
  ASSERT_TRUE(pid) << pid.error().message();
  auto waited = WaitProcess(*pid, Context::Background(), std::chrono::milliseconds(200));
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error().message(), "exit status 3");
}

}  // namespace
}  // namespace talmora::platform
