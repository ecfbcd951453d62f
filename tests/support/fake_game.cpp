// The game in tests: records how it was started and ends with the code in FAKE_GAME_EXIT.
// With FAKE_GAME_SIGNAL_PARENT=TERM or INT it prints its process id, sends that signal to the
// launcher that started it and keeps running a minute (ignoring SIGTERM when
// FAKE_GAME_IGNORE_TERM is set), as a game still played while the system ends the launcher.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>

extern char** environ;

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) std::cout << "arg: " << argv[i] << '\n';
  int count = 0;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "TALMORA_ENVIRONMENT=", 20) == 0) {
      ++count;
      std::cout << "env: " << (*entry + 20) << '\n';
    }
  }
  std::cout << "env entries: " << count << '\n';
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) != nullptr) std::cout << "cwd: " << cwd << '\n';
  std::cerr << "to stderr\n";
  if (const char* name = std::getenv("FAKE_GAME_SIGNAL_PARENT")) {
    if (std::getenv("FAKE_GAME_IGNORE_TERM") != nullptr) ::signal(SIGTERM, SIG_IGN);
    std::cout << "pid: " << ::getpid() << std::endl;
    ::kill(::getppid(), std::strcmp(name, "INT") == 0 ? SIGINT : SIGTERM);
    for (int second = 0; second < 60; ++second) ::sleep(1);
  }
  const char* code = std::getenv("FAKE_GAME_EXIT");
  return code != nullptr ? std::atoi(code) : 0;
}
