// The game in tests: records how it was started and ends with the code in FAKE_GAME_EXIT.
// With FAKE_GAME_SIGNAL_PARENT=TERM or INT it prints its process id, sends that signal to the
// launcher that started it and keeps running a minute (ignoring SIGTERM when
// FAKE_GAME_IGNORE_TERM is set), as a game still played while the system ends the launcher.
// The windows tree builds it as the game of windows-amd64 builds (fake_game.exe), without the
// signals, which Windows does not have.
#ifdef _WIN32
#include <direct.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <cstring>
#include <iostream>

#ifdef _WIN32
#define environ _environ
#define getcwd _getcwd
#else
extern char** environ;
#endif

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
#ifndef _WIN32
  if (const char* name = std::getenv("FAKE_GAME_SIGNAL_PARENT")) {
    if (std::getenv("FAKE_GAME_IGNORE_TERM") != nullptr) ::signal(SIGTERM, SIG_IGN);
    std::cout << "pid: " << ::getpid() << std::endl;
    ::kill(::getppid(), std::strcmp(name, "INT") == 0 ? SIGINT : SIGTERM);
    for (int second = 0; second < 60; ++second) ::sleep(1);
  }
#endif
  const char* code = std::getenv("FAKE_GAME_EXIT");
  return code != nullptr ? std::atoi(code) : 0;
}
