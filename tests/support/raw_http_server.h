// A loopback HTTP server that answers every request with exactly the bytes a test gives: for
// misbehaving answers (wrong ranges, lengths, encodings) that a real server library would fix.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace talmora::testing {

class RawHttpServer {
 public:
  // Gets the request head (request line and headers); gives the raw response, and the
  // connection is closed after it is written.
  using Responder = std::function<std::string(const std::string& request)>;

  explicit RawHttpServer(Responder responder);
  ~RawHttpServer();

  std::string url() const;
  std::vector<std::string> requests() const;

 private:
  void Serve();

  Responder responder_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// The value of header `name` (case-insensitive) in a request head, or "".
std::string HeaderValue(const std::string& request, const std::string& name);

}  // namespace talmora::testing
