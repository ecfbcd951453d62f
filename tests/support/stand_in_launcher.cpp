// A launcher build for supervisor tests. It reads what to do from "stand-in.conf" beside its
// executable (lines "key=value"):
//   version, sequence   what it writes into its health file
//   health              correct | none | trailing-newline | other-version | padded-sequence
//   write_after_ms      wait before writing the health file (default 0)
//   stay_ms             how long to live after that (default 0; the stand-in never lives longer
//                       than 20 s, so a test that loses track of it leaves nothing behind)
//   exit                exit status (default 0)
// Each start appends "<build directory name> <token> <arguments...>" to
// $TALMORA_LAUNCHER_HOME/starts.log.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "base/path.h"
#include "platform/atomic_write.h"
#include "platform/files.h"

int main(int argc, char** argv) {
  using namespace talmora;
  const std::string directory = path::Dir(platform::ExecutablePath().value_or(""));
  std::map<std::string, std::string> conf;
  std::ifstream in(path::Join(directory, "stand-in.conf"));
  for (std::string line; std::getline(in, line);) {
    auto equals = line.find('=');
    if (equals != std::string::npos) conf[line.substr(0, equals)] = line.substr(equals + 1);
  }
  auto number = [&conf](const char* key, long fallback) {
    return conf.contains(key) ? std::stol(conf[key]) : fallback;
  };
  const char* home_env = std::getenv("TALMORA_LAUNCHER_HOME");
  const char* token_env = std::getenv("TALMORA_READY_TOKEN");
  const std::string home = home_env != nullptr ? home_env : "";
  const std::string token = token_env != nullptr ? token_env : "";
  {
    std::ofstream log(path::Join(home, "starts.log"), std::ios::app);
    log << path::Base(directory) << ' ' << token;
    for (int i = 1; i < argc; ++i) log << ' ' << argv[i];
    log << '\n';
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(number("write_after_ms", 0)));
  const std::string health = conf["health"];
  if (health != "none" && !token.empty()) {
    std::string version = conf["version"];
    std::string sequence = conf["sequence"];
    if (health == "other-version") version += "-other";
    if (health == "padded-sequence") sequence = "0" + sequence;
    std::string text = token + "\n" + version + "\n" + sequence;
    if (health == "trailing-newline") text += "\n";
    (void)platform::AtomicWrite(path::Join(home, ".launcher/health/" + token), text, 0600);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(std::min(number("stay_ms", 0), 20'000L)));
  return static_cast<int>(number("exit", 0));
}
