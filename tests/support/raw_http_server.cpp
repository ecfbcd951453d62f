/*
 * Accepts loopback connections one at a time on its own thread, reads each up to the blank line
 * that ends the head, records it and sends back what the responder returns. Because connections
 * are served in turn, a responder that blocks holds up the waiting ones and the destructor.
 */
#include "support/raw_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace talmora::testing {

RawHttpServer::RawHttpServer(Responder responder) : responder_(std::move(responder)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port in `address` is still 0, so bind picks a free one and getsockname reads it back.
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot listen on loopback");
  }
  port_ = ntohs(address.sin_port);
  // Started last, since Serve uses the listener at once.
  thread_ = std::thread([this] { Serve(); });
}

RawHttpServer::~RawHttpServer() {
  // Serve sees the flag after at most one 20 ms poll when idle; joining before the close keeps it
  // from polling a closed descriptor.
  stopping_ = true;
  thread_.join();
  ::close(listener_);
}

std::string RawHttpServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> RawHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void RawHttpServer::Serve() {
  while (!stopping_) {
    pollfd ready{listener_, POLLIN, 0};
    if (::poll(&ready, 1, 20) <= 0) continue;
    int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::read(connection, buffer, sizeof buffer);
      // A client that stops early still has its partial head recorded and answered.
      if (n <= 0) break;
      request.append(buffer, static_cast<size_t>(n));
    }
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    // Called without the lock, so a responder may call requests().
    std::string response = responder_(request);
    size_t done = 0;
    while (done < response.size()) {
      // MSG_NOSIGNAL turns a vanished client into an error here instead of a SIGPIPE that would
      // end the test program.
      ssize_t n = ::send(connection, response.data() + done, response.size() - done, MSG_NOSIGNAL);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::shutdown(connection, SHUT_WR);
    ::close(connection);
  }
}

std::string HeaderValue(const std::string& request, const std::string& name) {
  auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  const std::string haystack = lower(request);
  // The leading line break ties the match to the start of a header line, so "Range" does not match
  // inside "X-Range:".
  const std::string needle = "\r\n" + lower(name) + ":";
  auto at = haystack.find(needle);
  if (at == std::string::npos) return "";
  at += needle.size();
  auto end = request.find("\r\n", at);
  std::string value = request.substr(at, end - at);
  while (!value.empty() && value.front() == ' ') value.erase(value.begin());
  return value;
}

}  // namespace talmora::testing
