// A real HTTP(S) server on a loopback port for one test, serving a directory (with range
// requests) and any special handlers a test installs for misbehaving answers.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace talmora::testing {

class TestServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  struct Tls {
    std::string certificate;  // PEM files
    std::string key;
  };

  // Serves the files below `root` at "/", over HTTPS when `tls` is given.
  explicit TestServer(const std::string& root, std::optional<Tls> tls = std::nullopt);
  ~TestServer();

  // Answers requests for exactly `path` with `handler` instead of the files.
  void Override(const std::string& path, Handler handler);
  // "http://127.0.0.1:PORT" (or https)
  std::string url() const;
  int port() const;
  int requests() const;
  // How many requests asked for a path containing `part`.
  int requests(const std::string& part) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace talmora::testing

namespace talmora::testing {

// A certificate authority and a server certificate for 127.0.0.1, localhost and `names`, made
// in `dir`.
struct TestCertificates {
  std::string ca;
  TestServer::Tls server;
};
TestCertificates MakeTestCertificates(const std::string& dir,
                                      const std::vector<std::string>& names = {});

// A loopback port that was free a moment ago, for a server program told which port to use.
int FreeLoopbackPort();

}  // namespace talmora::testing
