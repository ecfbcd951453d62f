// Serves a directory on a loopback port for the whole-program benchmarks, streaming each file
// from disk (with "Range: bytes=N-") rather than loading it into memory first, so that the
// server is never what a measurement measures. Prints the port, then runs until killed.
#include <fcntl.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: static_server DIR\n";
    return 2;
  }
  const std::filesystem::path root = std::filesystem::canonical(argv[1]);
  httplib::Server server;
  // As production servers do; without it Nagle's algorithm adds 40 ms to small answers.
  server.set_tcp_nodelay(true);
  server.Get(R"(/(.*))", [&root](const httplib::Request& req, httplib::Response& res) {
    std::filesystem::path file = std::filesystem::weakly_canonical(root / req.matches[1].str());
    if (file.string().rfind(root.string(), 0) != 0) {
      res.status = 403;
      return;
    }
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      if (fd >= 0) ::close(fd);
      res.status = 404;
      return;
    }
    // Closed when the last piece of the answer has been sent.
    auto handle = std::shared_ptr<int>(new int(fd), [](int* open) {
      ::close(*open);
      delete open;
    });
    const size_t size = static_cast<size_t>(info.st_size);
    size_t offset = 0;
    if (req.has_header("Range")) {
      offset = std::stoul(req.get_header_value("Range").substr(6));
      const_cast<httplib::Request&>(req).ranges.clear();  // answered here
      res.status = 206;
      res.set_header("Content-Range", "bytes " + std::to_string(offset) + "-" +
                                          std::to_string(size - 1) + "/" + std::to_string(size));
    }
    res.set_content_provider(
        size - offset, "application/octet-stream",
        [handle, offset](size_t at, size_t length, httplib::DataSink& sink) {
          std::vector<char> buffer(std::min<size_t>(length, 1 << 20));
          ssize_t n = ::pread(*handle, buffer.data(), buffer.size(),
                              static_cast<off_t>(offset + at));
          return n > 0 && sink.write(buffer.data(), static_cast<size_t>(n));
        });
  });
  int port = server.bind_to_any_port("127.0.0.1");
  std::cout << port << std::endl;
  return server.listen_after_bind() ? 0 : 1;
}
