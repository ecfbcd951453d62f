/*
 * Runs a small tunnelling proxy on one background thread. The constructor binds the listener
 * before it starts the thread, so clients may connect as soon as it returns. The thread takes one
 * client at a time: it reads the request head, connects to the fixed target port, then copies
 * bytes both ways until either end closes, a transfer fails or a stop is requested. Its waits are
 * 20 ms polls, so that the destructor's stop request is noticed while nothing arrives.
 */
#include "support/connect_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace talmora::testing {
namespace {

// The port in the address stays 0, so the kernel picks a free one; getsockname then reads it back
// for the caller.
int Listen(int& port) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener, 16) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot listen on loopback");
  }
  port = ntohs(address.sin_port);
  return listener;
}

int ConnectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
    return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

bool SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE, which
    // would end the test program.
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

ConnectProxy::ConnectProxy(int target_port) : target_port_(target_port) {
  listener_ = Listen(port_);
  thread_ = std::jthread([this](std::stop_token stop) { Serve(stop); });
}

ConnectProxy::~ConnectProxy() {
  // The jthread would join by itself, but only after this body had closed the listener that the
  // thread still polls.
  thread_.request_stop();
  thread_.join();
  ::close(listener_);
}

std::string ConnectProxy::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void ConnectProxy::Serve(std::stop_token stop) {
  while (!stop.stop_requested()) {
    pollfd ready{listener_, POLLIN, 0};
    if (::poll(&ready, 1, 20) <= 0) continue;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::string head;
    char buffer[16384];
    // A client that goes quiet before its request head ends must not hold up the stop.
    size_t head_end = std::string::npos;
    while (head_end == std::string::npos && !stop.stop_requested()) {
      pollfd readable{client, POLLIN, 0};
      if (::poll(&readable, 1, 20) <= 0) continue;
      const ssize_t n = ::read(client, buffer, sizeof buffer);
      if (n <= 0) break;
      head.append(buffer, static_cast<size_t>(n));
      // Searches everything read so far, because the blank line may be split between reads, such
      // as "\r\n\r" and then "\n".
      head_end = head.find("\r\n\r\n");
    }
    const bool connect = head_end != std::string::npos && head.starts_with("CONNECT ");
    // The host named in the request is ignored. An incomplete head, another method and a failed
    // connection all give -1 and so the 502.
    const int server = connect ? ConnectTo(target_port_) : -1;
    if (server < 0) {
      const std::string refused = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
      SendAll(client, refused.data(), refused.size());
      ::close(client);
      continue;
    }
    // Counted before the reply goes out, so a client that has seen the 200 also finds its tunnel
    // in tunnels().
    ++tunnels_;
    const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
    bool open = SendAll(client, established.data(), established.size());
    // Bytes the client sent after its request head belong to the tunnel.
    const std::string early = head.substr(head_end + 4);
    open = open && SendAll(server, early.data(), early.size());
    while (open && !stop.stop_requested()) {
      pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (::poll(ends, 2, 20) <= 0) continue;
      for (int i = 0; i < 2 && open; ++i) {
        // A hangup or error is read too: once no data is left, read returns 0 or -1, which ends
        // the tunnel in both directions.
        if ((ends[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        const ssize_t n = ::read(ends[i].fd, buffer, sizeof buffer);
        open = n > 0 && SendAll(ends[1 - i].fd, buffer, static_cast<size_t>(n));
      }
    }
    ::close(server);
    ::close(client);
  }
}

}  // namespace talmora::testing
