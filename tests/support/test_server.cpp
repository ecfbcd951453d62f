/*
 * Runs an httplib server on its own thread for the lifetime of one object. A request passes first
 * through the pre-routing handler, which counts it, records its path and looks for an override;
 * without one it falls through to the files mounted at "/". Test threads and server threads share
 * State, where the mutex guards the path list and the overrides. The rest makes test certificates
 * with a shell script and finds a free port.
 */
#include "support/test_server.h"

#include <httplib.h>  // before the system's socket headers: on Windows it includes winsock2.h first

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/process.h"
#endif

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace talmora::testing {

struct TestServer::State {
  std::unique_ptr<httplib::Server> owned;
  // Bound to *owned, so it has to be declared after it: members are initialised in declaration
  // order.
  httplib::Server& server;
  bool tls = false;
  explicit State(std::unique_ptr<httplib::Server> s, bool https)
      : owned(std::move(s)), server(*owned), tls(https) {}
  int port = 0;
  std::thread thread;
  std::mutex mutex;
  std::map<std::string, Handler> overrides;
  // Atomic because it is raised before the mutex is taken and read without it.
  std::atomic<int> requests{0};
  std::vector<std::string> paths;
};

namespace {

std::unique_ptr<httplib::Server> MakeServer(const std::optional<TestServer::Tls>& tls) {
  if (!tls) return std::make_unique<httplib::Server>();
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
  return std::make_unique<httplib::SSLServer>(tls->certificate.c_str(), tls->key.c_str());
#else
  throw std::runtime_error("this build's test server has no TLS");
#endif
}

}  // namespace

TestServer::TestServer(const std::string& root, std::optional<Tls> tls)
    : state_(std::make_unique<State>(MakeServer(tls), tls.has_value())) {
  State* state = state_.get();
  state->server.set_tcp_nodelay(true);
  state->server.set_pre_routing_handler(
      [state](const httplib::Request& request, httplib::Response& response) {
        ++state->requests;
        Handler handler;
        {
          std::lock_guard lock(state->mutex);
          state->paths.push_back(request.path);
          auto found = state->overrides.find(request.path);
          // Unhandled lets httplib go on to the mounted directory.
          if (found == state->overrides.end()) return httplib::Server::HandlerResponse::Unhandled;
          // Copied so that it runs after the lock is released. A handler can then call Override or
          // requests(part) without deadlock, and a slow one does not hold up other requests.
          handler = found->second;
        }
        handler(request, response);
        return httplib::Server::HandlerResponse::Handled;
      });
  if (!state->server.set_mount_point("/", root)) throw std::runtime_error("cannot serve " + root);
  state->port = state->server.bind_to_any_port("127.0.0.1");
  if (state->port <= 0) throw std::runtime_error("cannot bind a loopback port");
  // listen_after_bind blocks until stop(), hence the thread. The constructor then waits for the
  // loop to run, since a stop() that came before it would leave the destructor waiting in join.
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

std::string TestServer::url() const {
  return std::string(state_->tls ? "https" : "http") +
         "://127.0.0.1:" + std::to_string(state_->port);
}

int TestServer::port() const { return state_->port; }

#ifndef _WIN32
TestCertificates MakeTestCertificates(const std::string& dir,
                                      const std::vector<std::string>& names) {
  std::vector<std::string> args{TALMORA_TEST_SUPPORT "/make-test-ca.sh", dir};
  args.insert(args.end(), names.begin(), names.end());
  auto made = RunProcess("/bin/sh", args);
  if (made.exit_code != 0) throw std::runtime_error("cannot make test certificates: " + made.err);
  return {dir + "/ca.pem", {dir + "/server.pem", dir + "/server.key"}};
}
#endif

int TestServer::requests() const { return state_->requests; }

int TestServer::requests(const std::string& part) const {
  std::lock_guard lock(state_->mutex);
  int count = 0;
  // A path counts once however often it contains `part`; an empty `part` matches each recorded
  // path.
  for (const auto& path : state_->paths) count += path.find(part) != std::string::npos;
  return count;
}

}  // namespace talmora::testing

namespace talmora::testing {

#ifndef _WIN32
int FreeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  // sin_port is still 0, which asks the system to choose a port; getsockname then tells which. The
  // result stays 0 when either call fails.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

#endif

}  // namespace talmora::testing
