// A loopback HTTP server for a directory that counts the body bytes it sends per path, answers
// single range requests (or ignores them, as some servers do), and can cut one answer short at a
// chosen byte of a file, as a dropped connection would. One connection per request.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/raw_http_server.h"

namespace talmora::testing {

struct RangeServerOptions {
  bool ranges = true;  // false: every answer is 200 with the whole file
  // Range requests answered per path before the server answers the rest with the whole file,
  // as some caches do; negative: all.
  int ranges_answered = -1;
  // Called with each request's path before it is answered, as a local program acting meanwhile.
  std::function<void(const std::string&)> on_request = nullptr;
};

class RangeFileServer {
 public:
  using Options = RangeServerOptions;
  explicit RangeFileServer(std::string root, Options options = {});

  std::string url() const { return server_.url(); }
  // Body bytes sent for paths containing `part`.
  int64_t bytes(const std::string& part) const;
  // The Range headers of requests for paths containing `part`, in order ("" when none).
  std::vector<std::string> ranges(const std::string& part) const;
  // The next answer for a path containing `part` that covers byte `offset` of its file ends
  // there, though its head announced more.
  void CutOnce(const std::string& part, int64_t offset);

 private:
  std::string Respond(const std::string& request);

  std::string root_;
  Options options_;
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> requests_;  // path, Range
  std::map<std::string, int64_t> bytes_;                       // per path
  std::map<std::string, int> ranges_answered_;                 // per path
  std::optional<std::pair<std::string, int64_t>> cut_;
  RawHttpServer server_;  // last: it answers through the members above
};

}  // namespace talmora::testing
