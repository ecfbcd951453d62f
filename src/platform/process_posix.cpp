/*
 * Starts child programs, waits for them and ends them by pid. StartProcess builds the argument and
 * environment arrays, then goes through StartOpenFile when the spec carries an open file and
 * through posix_spawn otherwise; on both paths the child begins with default signal handling and
 * an empty mask. A child stays a zombie until one waitpid call collects it, and after that its pid
 * may belong to another process, so a ProcessId must not be used once a wait has succeeded. Waits
 * with a time limit or a context poll with WNOHANG; the plain ones block.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <thread>

#include "base/task_group.h"

extern char** environ;

namespace talmora::platform {

std::vector<std::string> CurrentEnvironment() {
  std::vector<std::string> out;
  for (char** entry = environ; *entry != nullptr; ++entry) out.emplace_back(*entry);
  return out;
}

std::optional<std::string> FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const size_t colon = rest.find(':');
    std::string directory(rest.substr(0, colon));
    // Empty entries, which a shell would take as the current directory, are skipped: with PATH
    // "/a::/b", the name "x" is tried as /a/x and then /b/x.
    if (!directory.empty()) {
      std::string candidate = directory + "/" + name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

namespace {

// posix_spawn starts programs by name only, so a program given as an open file is started the
// way posix_spawn works inside: a child that sets itself up with async-signal-safe calls only,
// then fexecve, with a close-on-exec pipe that carries the errno of a failed start back.
Result<pid_t> StartOpenFile(const ProcessSpec& spec, char* const* argv, char* const* envp) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return Fail(Error::System(errno, "pipe"));
  // No handler of ours may run in the child before it has reset every signal to its default.
  sigset_t all, previous, none;
  sigfillset(&all);
  sigemptyset(&none);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Sends the errno to the parent and leaves by _exit, which runs none of the exit handlers and
    // flushes none of the stdio buffers copied from the parent.
    auto fail = [&](int error) {
      (void)!::write(report[1], &error, sizeof error);
      ::_exit(127);
    };
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    // SIGKILL and SIGSTOP refuse the change, so the result is ignored.
    for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &default_action, nullptr);
    if (!spec.inherit_stdio) {
      const int null = ::open("/dev/null", O_RDONLY);
      // The descriptors dup2 makes are not close-on-exec, so 0, 1 and 2 outlive the exec even when
      // their source does not.
      if (null < 0 || ::dup2(null, 0) < 0) fail(errno);
      if (spec.output.valid() &&
          (::dup2(spec.output.native(), 1) < 0 || ::dup2(spec.output.native(), 2) < 0)) {
        fail(errno);
      }
    }
    if (!spec.working_directory.empty() && ::chdir(spec.working_directory.c_str()) != 0) {
      fail(errno);
    }
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::fexecve(spec.executable_file.native(), argv, envp);
    // A script is run by its interpreter through /dev/fd/N, which a close-on-exec descriptor
    // does not outlive: only then is it left open for the interpreter.
    if (errno == ENOENT && ::fcntl(spec.executable_file.native(), F_SETFD, 0) == 0) {
      ::fexecve(spec.executable_file.native(), argv, envp);
    }
    fail(errno);
  }
  // Saved at once, because the calls below may overwrite errno.
  const int fork_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    return Fail(Error::System(fork_error, "fork/exec " + spec.executable));
  }
  // With the parent's write end closed, the read ends in one of two ways: a successful exec closes
  // the child's end and gives 0 bytes, a failed start delivers its errno.
  int error = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n > 0) {
    // The failed child is collected here, so no zombie stays and its exit code 127 never reaches a
    // caller.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return Fail(Error::System(error, "fork/exec " + spec.executable));
  }
  return pid;
}

}  // namespace

Result<ProcessId> StartProcess(const ProcessSpec& spec) {
  // Both arrays point into the strings of `spec` and end with a null pointer. They are built
  // before the fork, since a child forked from a process with several threads must not allocate.
  std::vector<char*> argv{const_cast<char*>(spec.executable.c_str())};
  for (const auto& arg : spec.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& entry : spec.environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  if (spec.executable_file.valid()) {
    auto started = StartOpenFile(spec, argv.data(), envp.data());
    if (!started) return Fail(started.error());
    return ProcessId{*started};
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!spec.inherit_stdio) posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (!spec.inherit_stdio && spec.output.valid()) {
    posix_spawn_file_actions_adddup2(&actions, spec.output.native(), 1);
    posix_spawn_file_actions_adddup2(&actions, spec.output.native(), 2);
  }
  // The actions run in the child before the exec, so a relative `executable` is looked up from the
  // working directory.
  if (!spec.working_directory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, spec.working_directory.c_str());
  }
  // The child starts with default signal handling and an empty mask, whatever this process
  // blocks to watch for Ctrl+C.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  int error =
      posix_spawn(&pid, spec.executable.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns the error number itself; errno is not consulted.
  if (error != 0) return Fail(Error::System(error, "fork/exec " + spec.executable));
  return ProcessId{pid};
}

namespace {

// Blocks until the child ends and gives the raw wait status, starting over when a signal
// interrupts the wait.
Result<int> WaitStatus(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Fail(Error::System(errno, "wait"));
  }
  return status;
}

int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

// Looks at the child before the clock, so a timeout of 0 still checks once. With 25 ms it looks at
// about 0, 10, 20 and 30 ms, then gives nothing.
Result<std::optional<int>> WaitExitCodeFor(ProcessId process, std::chrono::milliseconds timeout) {
  const auto pid = static_cast<pid_t>(process.value);
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) return ExitCode(status);
    if (ended < 0 && errno != EINTR) return Fail(Error::System(errno, "wait"));
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void ReapInBackground(ProcessId process) {
  const auto pid = static_cast<pid_t>(process.value);
  // Its threads are cancelled and joined when the process exits (static destruction).
  static TaskGroup reapers;
  // Polls instead of blocking in waitpid, which would hold up this process's exit for as long as
  // the child runs. A failed wait ends the task silently, as nobody is there to receive the error.
  reapers.Spawn([pid](const Context& context) {
    while (!context.Done()) {
      int status = 0;
      const pid_t ended = ::waitpid(pid, &status, WNOHANG);
      if (ended == pid || (ended < 0 && errno != EINTR)) return;
      context.WaitFor(std::chrono::milliseconds(100));
    }
  });
}

Result<int> WaitExitCode(ProcessId process) {
  const auto pid = static_cast<pid_t>(process.value);
  auto status = WaitStatus(pid);
  if (!status) return Fail(status.error());
  return ExitCode(*status);
}

Status KillProcess(ProcessId process) {
  const auto pid = static_cast<pid_t>(process.value);
  // ESRCH means the process no longer exists, which counts as success.
  if (::kill(pid, SIGKILL) != 0 && errno != ESRCH) return Fail(Error::System(errno, "kill"));
  return {};
}

namespace {

// Success for exit code 0; otherwise what ended the program.
Status Described(int status) {
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return {};
    return Fail("exit status " + std::to_string(WEXITSTATUS(status)));
  }
  if (WIFSIGNALED(status)) return Fail(std::string("signal: ") + strsignal(WTERMSIG(status)));
  return Fail("exit status unknown");
}

}  // namespace

Status WaitProcess(ProcessId process) {
  const auto pid = static_cast<pid_t>(process.value);
  auto waited = WaitStatus(pid);
  if (!waited) return Fail(waited.error());
  return Described(*waited);
}

// The child is checked before the context, so a program found ended gives its own result even if
// the context is done by then.
Status WaitProcess(ProcessId process, const Context& context, std::chrono::milliseconds grace) {
  const auto pid = static_cast<pid_t>(process.value);
  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) return Described(status);
    if (ended < 0 && errno != EINTR) return Fail(Error::System(errno, "wait"));
    if (auto live = context.WaitFor(std::chrono::milliseconds(50)); !live) {
      ::kill(pid, SIGTERM);
      auto stopped = WaitExitCodeFor(process, grace);
      // An empty result means the child outlasted the grace period, so it is killed and then
      // collected. An exit code means it has already been collected, and its pid must not be
      // signalled again.
      if (stopped && !stopped->has_value()) {
        ::kill(pid, SIGKILL);
        (void)WaitExitCode(process);
      }
      // The context's error is returned however the child ended, even with exit code 0.
      return Fail(live.error());
    }
  }
}

}  // namespace talmora::platform
