/*
 * Starts a program with an environment built here, then runs one poll loop that both drains its
 * output and delivers the signals and callbacks the options ask for. The loop lasts until both
 * pipes have ended, which can be later than the program's exit if a child of its own still holds
 * them; the exit status is collected after that. Conditions and callbacks run on the calling
 * thread between polls, so a slow one delays reading.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <optional>
#include <set>
#include <stdexcept>

extern char** environ;

namespace talmora::testing {
namespace {

// The variables by which a machine's own proxy would reach the programs, in the forms curl reads
// before the upper-case ones set here.
const std::set<std::string> kMachineProxyVariables = {"https_proxy", "http_proxy", "all_proxy",
                                                      "ALL_PROXY", "no_proxy"};

}  // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options) {
  int out_pipe[2], err_pipe[2];
  // Close-on-exec keeps these descriptors out of the program; the copies that dup2 makes on 1 and
  // 2 do not carry the flag.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // What the test sets wins over the outside-loopback proxy, which wins over the machine's own.
  std::map<std::string, std::string> set_env = options.set_env;
  // insert leaves an existing key alone, which is how a value from the test wins.
  set_env.insert({"HTTPS_PROXY", kNowhereProxy});
  set_env.insert({"NO_PROXY", "127.0.0.1,localhost,::1"});
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    if (set_env.contains(name) || kMachineProxyVariables.contains(name)) continue;
    if (std::find(options.unset_env.begin(), options.unset_env.end(), name) !=
        options.unset_env.end()) {
      continue;
    }
    env.push_back(entry);
  }
  for (const auto& [name, value] : set_env) env.push_back(name + "=" + value);

  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  // These pointers refer into the strings of `env`, which must not change until the spawn.
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (!options.working_directory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, options.working_directory.c_str());
  }
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  // The parent's write ends are closed next: while one stayed open, read would not report end of
  // file and the loop below would not finish.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (spawned != 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    throw std::runtime_error("cannot start " + program);
  }

  ProcessResult result;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_streams = 2;
  const auto started = std::chrono::steady_clock::now();
  struct Planned {
    std::optional<std::chrono::milliseconds> after;
    int signal;
    bool sent = false;
  } planned[] = {{options.kill_after, SIGKILL}};
  struct Awaited {
    const std::function<bool()>& when;
    int signal;
    bool sent = false;
  } awaited[] = {{options.interrupt_when, SIGINT}, {options.kill_when, SIGKILL}};
  while (open_streams > 0) {
    // -1 waits for output alone; each pending condition, callback or deadline below can only
    // shorten it.
    int timeout = -1;
    for (auto& wait : awaited) {
      if (!wait.when || wait.sent) continue;
      if (wait.when()) {
        ::kill(pid, wait.signal);
        wait.sent = true;
      } else {
        timeout = 20;
      }
    }
    if (options.while_running) {
      options.while_running();
      timeout = timeout < 0 ? 20 : std::min(timeout, 20);
    }
    for (auto& plan : planned) {
      if (!plan.after || plan.sent) continue;
      auto due = started + *plan.after - std::chrono::steady_clock::now();
      if (due <= std::chrono::milliseconds(0)) {
        ::kill(pid, plan.signal);
        plan.sent = true;
      } else {
        // The cast drops fractions, so one is added: 0.4 ms left gives 1, where 0 would make poll
        // return at once and the loop spin until the deadline.
        int ms =
            static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(due).count()) +
            1;
        timeout = timeout < 0 ? ms : std::min(timeout, ms);
      }
    }
    if (::poll(fds, 2, timeout) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else {
        ::close(fds[i].fd);
        // poll skips negative descriptors, so the other stream can go on alone.
        fds[i].fd = -1;
        --open_streams;
      }
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A program ended by a signal keeps the default of -1.
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

}  // namespace talmora::testing
