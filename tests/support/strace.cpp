/*
 * Checks that strace can trace here, and counts system calls by the word before each log line's
 * first parenthesis.
 */
#include "support/strace.h"

#include <sstream>

#include "platform/files.h"
#include "support/process.h"

namespace talmora::testing {

bool StraceWorks() {
  return RunProcess("/usr/bin/strace", {"-f", "-qq", "-o", "/dev/null", "/bin/true"}).exit_code ==
         0;
}

std::map<std::string, int> CountSystemCalls(const std::string& log) {
  std::map<std::string, int> counts;
  std::istringstream lines(platform::ReadFile(log).value_or(""));
  for (std::string line; std::getline(lines, line);) {
    const auto open = line.find('(');
    if (open == std::string::npos || line.find("resumed>") != std::string::npos) continue;
    // The name starts after the last space before the parenthesis, which skips a process id: "1234
    // openat(AT_FDCWD" counts as "openat". Without a space it starts the line.
    auto start = line.find_last_of(' ', open);
    start = start == std::string::npos ? 0 : start + 1;
    ++counts[line.substr(start, open - start)];
  }
  return counts;
}

ProcessOptions TracedOptions() {
  ProcessOptions options;
  options.set_env["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=1";
  return options;
}

}  // namespace talmora::testing
