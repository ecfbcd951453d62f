// Downloading the release archive into "downloads": resumed with range requests, never
// compressed in transit, verified against the signed length and SHA-256, with its progress.
//
// Errors: the HTTP client's (a stall as its net::kStalled, for the caller to word), "download
// returned HTTP N", "invalid resume response", "download size differs
// from signed metadata", "unexpected compressed transport", "incomplete download; retry to
// resume", "download SHA-256 verification failed", file-system errors. After a failure or a
// cancellation the bytes received stay in the archive file for the next attempt to resume,
// except after a digest mismatch, which empties it. A link planted at the archive's name is
// removed (never its target) and the download starts over. One download per archive at a time.
#pragma once

#include <cstdint>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "net/http_client.h"
#include "transfer/progress.h"

namespace talmora::transfer {

// Whether download makes the archive durable before it returns, or leaves that to the caller
// (who can then overlap the flush with unpacking; see FlushArchive).
enum class Flush { kNow, kByCaller };

Status download(const Context& context, net::HttpClient& client, const std::string& url,
                const std::string& path, int64_t length, const std::string& digest,
                const ProgressSink& progress, Flush flush = Flush::kNow);

// Flushes a downloaded archive to the disk.
Status FlushArchive(const std::string& path);

// The checks of a body's head that both transfers share: no compressed transport ("unexpected
// compressed transport"), and a Content-Length, when given, of exactly `expected` bytes
// ("download size differs from signed metadata").
Status CheckBodyHead(const net::HttpResponse& response, int64_t expected);

}  // namespace talmora::transfer
