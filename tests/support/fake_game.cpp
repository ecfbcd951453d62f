// The game in tests: records how it was started and ends with the code in FAKE_GAME_EXIT.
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
  const char* code = std::getenv("FAKE_GAME_EXIT");
  return code != nullptr ? std::atoi(code) : 0;
}
