// Serves a directory on a loopback port (with range requests) for the whole-program
// benchmarks. Prints the port, then runs until killed.
#include <httplib.h>

#include <iostream>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: static_server DIR\n";
    return 2;
  }
  httplib::Server server;
  // As production servers do; without it Nagle's algorithm adds 40 ms to small answers.
  server.set_tcp_nodelay(true);
  if (!server.set_mount_point("/", argv[1])) {
    std::cerr << "cannot serve " << argv[1] << '\n';
    return 1;
  }
  int port = server.bind_to_any_port("127.0.0.1");
  std::cout << port << std::endl;
  return server.listen_after_bind() ? 0 : 1;
}
