// Serves a directory on a loopback port for the whole-program benchmarks. Prints the port,
// then runs until killed. With "--count FILE" first, FILE always holds the number of body bytes
// of ".zip" files sent so far, so that a benchmark can tell what a program fetched of archives.
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>

#include "publish/static_http.h"

int main(int argc, char** argv) {
  std::string count_file;
  if (argc == 4 && std::string(argv[1]) == "--count") {
    count_file = argv[2];
    argv += 2;
    argc -= 2;
  }
  if (argc != 2) {
    std::cerr << "usage: static_server [--count FILE] DIR\n";
    return 2;
  }
  std::mutex mutex;
  uint64_t total = 0;
  auto count = [&](const std::string& path, size_t bytes) {
    if (!path.ends_with(".zip")) return;
    std::lock_guard lock(mutex);
    total += bytes;
    std::ofstream(count_file, std::ios::trunc) << total << '\n';
  };
  bool served = talmora::publish::ServeDirectory(
      argv[1], 0, [](int port) { std::cout << port << std::endl; }, {},
      count_file.empty() ? std::function<void(const std::string&, size_t)>() : count);
  return served ? 0 : 1;
}
