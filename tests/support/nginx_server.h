// Debian's nginx on a loopback port for one test: HTTPS with a certificate from the test
// certificate authority, HTTP/1.1 or HTTP/2, gzip on for JSON, serving a directory as static
// files (or whatever `locations` says). Everything it writes (configuration, pid, logs, cache)
// stays in its own temporary prefix; the destructor stops it and reaps every process it started.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_server.h"

namespace talmora::testing {

// Where the tests look for nginx; empty when it is not installed.
std::string NginxBinary();

class NginxServer {
 public:
  struct Options {
    std::string root;  // served at "/" unless `locations` says otherwise
    bool http2 = false;
    // Both may name "@SCRATCH@", replaced by scratch().
    std::string http_extra;  // more directives inside http { }
    std::string locations;   // replaces the default `location / {}` inside server { }
    int port = 0;            // 0: a free one
    // A file holding one server { } block, as publishers include it (deploy/nginx.conf): served
    // as it is, but for its listen, ssl_certificate, ssl_certificate_key and root directives,
    // which are pointed at this test's port, certificate and `root`. `locations` and the gzip
    // settings of the default server do not apply then.
    std::string server_file;
  };

  NginxServer(Options options, const TestServer::Tls& tls);
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  // "https://127.0.0.1:PORT"
  std::string url() const;
  int port() const { return options_.port; }
  // A directory of its own that nginx may write into (for a cache), emptied by Restart.
  std::string scratch() const { return prefix_ / "scratch"; }
  // Stops nginx, forgets everything in scratch(), and starts it again on the same port.
  void Restart();
  // One line per request: "PROTOCOL STATUS URI RANGE GZIP_RATIO".
  std::vector<std::string> AccessLog() const;

 private:
  void Start();
  void Stop();

  Options options_;
  TestServer::Tls tls_;
  TempDir prefix_;
  pid_t pid_ = -1;
};

}  // namespace talmora::testing
