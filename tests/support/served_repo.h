// A repository folder served on loopback from the test's start: tests publish into it (with
// TufRepo or with talmora-publish) while the server already answers, and point a client or a
// launcher at its URLs.
#pragma once

#include <string>

#include "support/test_server.h"

namespace talmora::testing {

class ServedRepo {
 public:
  // Creates `directory` when it is missing and serves it at "/".
  explicit ServedRepo(const std::string& directory);

  const std::string& directory() const { return directory_; }
  // "http://127.0.0.1:PORT", and its "/metadata" and "/targets".
  std::string url() const { return server_.url(); }
  std::string metadata_url() const { return url() + "/metadata"; }
  std::string targets_url() const { return url() + "/targets"; }
  TestServer& server() { return server_; }

 private:
  static const std::string& Created(const std::string& directory);

  std::string directory_;
  TestServer server_;
};

}  // namespace talmora::testing
