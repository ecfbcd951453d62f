// Fetching only the entries a build needs from the signed release archive, by HTTP range
// requests: first the archive's tail (its end records and central directory, all inside the
// signed length), then the needed entries, neighbours merged into one request when the gap
// between them is small, each inflated straight into the build directory as it arrives. When
// every file is fetched the whole archive goes by in one request and is also checked against
// the signed digest.
//
// A server may answer any range request with the whole archive (some caches do, after any number
// of ranges): for the archive's map that is kRangesIgnored, after which the caller takes the
// whole archive instead; for the entries the fetch reads that answer itself, up to the last
// entry it still lacks, so files it verified before are never fetched again. Whatever the
// server sends, one fetch takes at most the archive's end (the tail, or from the start of the
// central directory when that lies further back), a few local headers and the signed length,
// and from a server that stops answering ranges midway the signed length once more.
//
// Errors: kRangesIgnored from ReadArchiveMap; the mapping's and the entry stream's errors;
// "download returned HTTP N", "invalid range response", "unexpected compressed transport",
// "download size differs from signed metadata", "incomplete download; retry to resume", "download
// SHA-256 verification failed"; the HTTP client's (a stall as its net::kStalled, for
// the caller to word), the context's. Files completed before a failure stay, verified.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "archive/zip_directory.h"
#include "base/context.h"
#include "base/error.h"
#include "net/http_client.h"
#include "platform/file_io.h"
#include "release/manifest.h"

namespace talmora::transfer {

// The server answered a range request with the whole archive.
extern const Error kRangesIgnored;

// Gaps up to this size between needed entries are fetched through rather than split.
inline constexpr int64_t kMergeGap = 64 * 1024;

Result<archive::ArchiveMap> ReadArchiveMap(const Context& context, net::HttpClient& client,
                                           const std::string& url, int64_t length,
                                           const release::Manifest& manifest);

// Bytes [from, to) of the archive of `length` bytes, all held in memory: for small ranges. A
// whole-archive answer fails with kRangesIgnored before its body is read.
Result<std::string> FetchArchiveRange(const Context& context, net::HttpClient& client,
                                      const std::string& url, int64_t length, int64_t from,
                                      int64_t to);

struct EntryFetch {
  std::string url;
  int64_t length = 0;
  std::string digest;
  const release::Manifest* manifest = nullptr;
  std::string directory;                   // where the files go; exists
  std::set<std::string> needed;            // manifest paths to fetch
  std::map<std::string, int64_t> partial;  // of those, bytes already in the file
  bool whole_archive = false;              // fetch everything in one pass, checking the digest
};

// The bytes of entries a fetch will request: what progress counts.
int64_t PlannedBytes(const archive::ArchiveMap& map, const EntryFetch& fetch);

struct FetchOutcome {
  int64_t bytes_fetched = 0;
  int files = 0;
  // Each file written, as it was when it verified.
  std::map<std::string, platform::FileInfo> stamps;
};

// `on_bytes` sees every block of the entries' ranges as it arrives (not the local headers read
// for resumed entries).
Result<FetchOutcome> FetchEntries(const Context& context, net::HttpClient& client,
                                  const archive::ArchiveMap& map, const EntryFetch& fetch,
                                  const std::function<void(int64_t)>& on_bytes);

}  // namespace talmora::transfer
