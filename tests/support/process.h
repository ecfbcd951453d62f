// Runs a real program to completion and collects what it printed and its exit status.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace talmora::testing {

struct ProcessResult {
  int exit_code = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
};

struct ProcessOptions {
  std::string working_directory;               // empty: the test's own
  std::map<std::string, std::string> set_env;  // added or replaced
  std::vector<std::string> unset_env;
  // Sends SIGINT once this holds (asked every 20 ms), as a user pressing Ctrl+C at a moment the
  // test marks by what the program has done would.
  std::function<bool()> interrupt_when;
  // Sends SIGKILL this long after the start, as a crash or power loss would end it.
  std::optional<std::chrono::milliseconds> kill_after;
  // Sends SIGKILL once this holds (asked every 20 ms): a crash at a moment the test chooses by
  // what the program has done, never by how fast a loaded machine runs it.
  std::function<bool()> kill_when;
  // Called every 20 ms while the program runs: a test acting on it at a point its own doings
  // mark (a stop strace reported, a file it wrote), never at a guessed time.
  std::function<void()> while_running;
};

// A proxy address where nothing listens. Every program a test runs gets it as HTTPS_PROXY, with
// NO_PROXY naming loopback, unless `set_env` gives its own: a launcher that reaches for the news
// site or a repository outside loopback then fails at once, the same on every machine, and asks
// no name server. The machine's own proxy settings never reach the program.
inline constexpr const char* kNowhereProxy = "http://127.0.0.1:1";

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options = {});

}  // namespace talmora::testing
