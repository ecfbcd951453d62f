#include "support/test_server.h"

#include <httplib.h>

#include <atomic>
#include <mutex>
#include <chrono>
#include <stdexcept>

namespace talmora::testing {

struct TestServer::State {
  httplib::Server server;
  int port = 0;
  std::thread thread;
  std::mutex mutex;
  std::map<std::string, Handler> overrides;
  std::atomic<int> requests{0};
};

TestServer::TestServer(const std::string& root) : state_(std::make_unique<State>()) {
  State* state = state_.get();
  state->server.set_pre_routing_handler(
      [state](const httplib::Request& request, httplib::Response& response) {
        ++state->requests;
        Handler handler;
        {
          std::lock_guard lock(state->mutex);
          auto found = state->overrides.find(request.path);
          if (found == state->overrides.end()) return httplib::Server::HandlerResponse::Unhandled;
          handler = found->second;
        }
        handler(request, response);
        return httplib::Server::HandlerResponse::Handled;
      });
  if (!state->server.set_mount_point("/", root)) throw std::runtime_error("cannot serve " + root);
  state->port = state->server.bind_to_any_port("127.0.0.1");
  if (state->port <= 0) throw std::runtime_error("cannot bind a loopback port");
  state->thread = std::thread([state] { state->server.listen_after_bind(); });
  while (!state->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestServer::~TestServer() {
  state_->server.stop();
  state_->thread.join();
}

void TestServer::Override(const std::string& path, Handler handler) {
  std::lock_guard lock(state_->mutex);
  state_->overrides[path] = std::move(handler);
}

std::string TestServer::url() const { return "http://127.0.0.1:" + std::to_string(state_->port); }

int TestServer::requests() const { return state_->requests; }

}  // namespace talmora::testing
