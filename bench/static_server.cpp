// Serves a directory on a loopback port for the whole-program benchmarks. Prints the port,
// then runs until killed.
#include <iostream>

#include "static_http.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: static_server DIR\n";
    return 2;
  }
  bool served = talmora::tools::ServeDirectory(argv[1], 0, [](int port) {
    std::cout << port << std::endl;
  });
  return served ? 0 : 1;
}
