// A real HTTP server on a loopback port for one test, serving a directory (with range requests)
// and any special handlers a test installs for misbehaving answers.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace talmora::testing {

class TestServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  // Serves the files below `root` at "/".
  explicit TestServer(const std::string& root);
  ~TestServer();

  // Answers requests for exactly `path` with `handler` instead of the files.
  void Override(const std::string& path, Handler handler);
  // "http://127.0.0.1:PORT"
  std::string url() const;
  int requests() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace talmora::testing
