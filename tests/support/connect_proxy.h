// A loopback HTTP proxy that answers every CONNECT by tunnelling to one loopback port: a
// program told to use it (HTTPS_PROXY) reaches a test's HTTPS server under any host name, such
// as the news site built into the launcher. One tunnel at a time is enough for tests.
#pragma once

#include <atomic>
#include <stop_token>
#include <string>
#include <thread>

namespace talmora::testing {

class ConnectProxy {
 public:
  explicit ConnectProxy(int target_port);
  ~ConnectProxy();

  // "http://127.0.0.1:PORT", for HTTPS_PROXY.
  std::string url() const;
  // How many tunnels were opened.
  int tunnels() const { return tunnels_; }

 private:
  void Serve(std::stop_token stop);

  int target_port_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> tunnels_{0};
  std::jthread thread_;  // last: stopped and joined before the listener closes
};

}  // namespace talmora::testing
