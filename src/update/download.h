// Downloading the release archive into "downloads": resumed with range requests, never
// compressed in transit, verified against the signed length and SHA-256, with progress reports
// at most every 150 ms.
//
// Errors: the HTTP client's (a stall wraps net::kStalled as "download stalled; the next attempt
// resumes it: ..."), "download returned HTTP N", "invalid resume response", "download size differs
// from signed metadata", "unexpected compressed transport", "incomplete download; retry to
// resume", "download SHA-256 verification failed", file-system errors. After a failure or a
// cancellation the bytes received stay in the archive file for the next attempt to resume,
// except after a digest mismatch, which empties it. A link planted at the archive's name is
// removed (never its target) and the download starts over. One download per archive at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "net/http_client.h"

namespace talmora::update {

// base/dir/<digest>.name, each segment percent-encoded (only the space needs it).
std::string targetURL(const std::string& base, const std::string& archive,
                      const std::string& digest);

// Progress of a transfer: "Downloading: %.1f / %.1f MiB" and the progress callback for the first
// block at once, then at most once per 150 ms. `done` is what was there before (a resume).
class ProgressReporter {
 public:
  ProgressReporter(int64_t total, std::function<void(const std::string&)> notify,
                   std::function<void(int64_t, int64_t)> progress, int64_t done = 0)
      : done_(done), total_(total), notify_(std::move(notify)), progress_(std::move(progress)) {}
  void Advance(int64_t bytes);
  // (total, total) to the progress callback, once everything arrived.
  void Finish();
  int64_t done() const { return done_; }

 private:
  int64_t done_;
  int64_t total_;
  std::optional<std::chrono::steady_clock::time_point> last_;
  std::function<void(const std::string&)> notify_;
  std::function<void(int64_t, int64_t)> progress_;
};

// Writes blocks to the archive file and reports their progress.
class ProgressWriter {
 public:
  ProgressWriter(int out, std::string path, int64_t done, int64_t total,
                 std::function<void(const std::string&)> notify,
                 std::function<void(int64_t, int64_t)> progress)
      : out_(out),
        path_(std::move(path)),
        reporter_(total, std::move(notify), std::move(progress), done) {}

  // Writes all of `block`; the count written is added to done also when the write fails.
  Status Write(std::string_view block);
  int64_t done() const { return reporter_.done(); }

 private:
  int out_;
  std::string path_;
  ProgressReporter reporter_;
};

// Whether download makes the archive durable before it returns, or leaves that to the caller
// (who can then overlap the flush with unpacking; see FlushArchive).
enum class Flush { kNow, kByCaller };

Status download(const Context& context, net::HttpClient& client, const std::string& url,
                const std::string& path, int64_t length,
                const std::function<void(const std::string&)>& notify, const std::string& digest,
                const std::function<void(int64_t, int64_t)>& progress, Flush flush = Flush::kNow);

// Flushes a downloaded archive to the disk.
Status FlushArchive(const std::string& path);

// The checks of a body's head that both roads share: no compressed transport ("unexpected
// compressed transport"), and a Content-Length, when given, of exactly `expected` bytes
// ("download size differs from signed metadata").
Status CheckBodyHead(const net::HttpResponse& response, int64_t expected);

}  // namespace talmora::update
