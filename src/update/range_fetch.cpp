/*
 * Fetches chosen entries of a remote ZIP archive through HTTP range requests. ReadArchiveMap reads
 * the archive's tail and central directory to learn where the entries lie. FetchEntries turns the
 * needed ones into jobs, merges neighbours into ranges and feeds the bytes of each range to an
 * EntryStream. Both rely on FetchRange, which holds the server to exactly the bytes asked for.
 * PlannedBytes computes a size from the same jobs and merged ranges without any request.
 */
#include "update/range_fetch.h"

#include <fmt/format.h>

#include <deque>
#include <optional>
#include <thread>

#include "base/mutex.h"
#include "base/quote.h"
#include "base/sha256.h"
#include "update/download.h"
#include "update/entry_stream.h"

namespace talmora::update {

// Returned as it is for a full reply to a partial request and wrapped for HTTP 416, so that Is
// recognises both.
const Error kRangesIgnored("the server ignores range requests");

namespace {

// The fixed part of a ZIP local header; a name and an extra field of variable length follow it.
constexpr size_t kLocalFixed = 30;
// How far the archive's hash may fall behind the files' own.
constexpr size_t kMaxQueued = 32 << 20;

// The whole archive's SHA-256 on a thread of its own, beside the files' hashes on the
// receiving one: a fresh install hashes every byte twice, and this way not one after the other.
class StreamHasher {
 public:
  StreamHasher() : thread_([this] { Run(); }) {}
  ~StreamHasher() { Stop(); }
  StreamHasher(const StreamHasher&) = delete;
  StreamHasher& operator=(const StreamHasher&) = delete;

  // Waits while the queue is full, then copies the block, since the caller's view need not outlive
  // the call. The limit is tested before the size is added, so the queue can pass it by up to one
  // block.
  void Update(std::string_view block) {
    MutexLock lock(mutex_);
    while (queued_ >= kMaxQueued) room_.Wait(mutex_);
    queued_ += block.size();
    blocks_.emplace_back(block);
    ready_.NotifyOne();
  }
  // Stop lets the thread hash what is still queued and joins it, so the digest covers every block
  // and hash_ needs no lock. Update must not be called afterwards: no thread would take the block.
  std::string FinishHex() {
    Stop();
    return hash_.FinishHex();
  }

 private:
  void Run() {
    for (;;) {
      std::string block;
      {
        MutexLock lock(mutex_);
        while (blocks_.empty() && !stopping_) ready_.Wait(mutex_);
        // An empty queue at this point means stopping. Blocks queued before Stop are still hashed
        // first.
        if (blocks_.empty()) return;
        block = std::move(blocks_.front());
        blocks_.pop_front();
      }
      // Hashing runs without the lock so that Update can queue more meanwhile. The size is
      // subtracted only afterwards, so the block being hashed still counts towards the limit.
      hash_.Update(block);
      MutexLock lock(mutex_);
      queued_ -= block.size();
      room_.NotifyOne();
    }
  }
  void Stop() {
    {
      MutexLock lock(mutex_);
      stopping_ = true;
      ready_.NotifyOne();
    }
    // After FinishHex the destructor stops a second time and finds nothing left to join.
    if (thread_.joinable()) thread_.join();
  }

  Sha256 hash_;  // the hashing thread's until it is joined, then FinishHex's
  Mutex mutex_;
  CondVar ready_, room_;
  std::deque<std::string> blocks_ GUARDED_BY(mutex_);
  size_t queued_ GUARDED_BY(mutex_) = 0;
  bool stopping_ GUARDED_BY(mutex_) = false;
  std::jthread thread_;  // last: it uses the members above
};

// GET bytes [from, to) of the archive; `sink` gets exactly those bytes, in order. A request for
// the whole archive may be answered with the whole archive; `whole`, when given, learns whether
// it was.
Status FetchRange(const Context& context, net::HttpClient& client, const std::string& url,
                  int64_t length, int64_t from, int64_t to,
                  const std::function<Status(std::string_view)>& sink, bool* whole = nullptr) {
  const int64_t expected = to - from;
  // The range is half open here but inclusive in HTTP: from 100 to 200 is sent as "bytes=100-199"
  // and expects 100 bytes. The identity encoding keeps body bytes equal to archive bytes, on which
  // all offsets depend.
  std::vector<std::string> headers{"Accept-Encoding: identity",
                                   fmt::format("Range: bytes={}-{}", from, to - 1)};
  int64_t received = 0;
  auto on_response = [&](const net::HttpResponse& response) -> Status {
    const bool everything = from == 0 && to == length;
    if (response.status == 200 && !everything) return Fail(kRangesIgnored);
    if (response.status == 416) {
      return Fail(Error::Wrap("the server refuses range requests (HTTP 416)", kRangesIgnored));
    }
    if (whole != nullptr) *whole = response.status == 200;
    if (response.status == 206) {
      // A partial reply must name the very bytes asked for and the known total, for instance
      // "bytes 100-199/1000". Any other range would put the bytes at wrong archive offsets.
      auto range = response.headers.find("content-range");
      if (range == response.headers.end() ||
          range->second != fmt::format("bytes {}-{}/{}", from, to - 1, length)) {
        return Fail("invalid range response");
      }
    } else if (response.status != 200) {
      return Fail(fmt::format("download returned HTTP {}", response.status));
    }
    return CheckBodyHead(response, expected);
  };
  auto on_body = [&](std::string_view chunk) -> Status {
    if (static_cast<int64_t>(chunk.size()) > expected - received) {
      return Fail("invalid range response");  // more than asked for: none of it is used
    }
    received += static_cast<int64_t>(chunk.size());
    return sink(chunk);
  };
  if (auto got = client.Get(context, url, headers, on_response, on_body); !got) {
    if (Is(got.error(), net::kStalled)) {
      return Fail(Wrap("download stalled; the next attempt resumes it: ", got.error()));
    }
    return got;
  }
  // A shorter body fails here, after the sink has already taken its bytes, so a sink must cope
  // with a prefix.
  if (received != expected) return Fail("incomplete download; retry to resume");
  return {};
}

// Bytes [from, to) of the archive, from a server that answers ranges.
Result<std::string> FetchBytes(const Context& context, net::HttpClient& client,
                               const std::string& url, int64_t length, int64_t from, int64_t to) {
  std::string bytes;
  bytes.reserve(static_cast<size_t>(to - from));
  bool whole = false;
  auto fetched = FetchRange(
      context, client, url, length, from, to,
      [&](std::string_view chunk) -> Status {
        bytes.append(chunk);
        return {};
      },
      &whole);
  if (!fetched) return Fail(fetched.error());
  // Even a request that covered the whole (small) archive: the entries will need ranges.
  if (whole) return Fail(kRangesIgnored);
  return bytes;
}

}  // namespace

Result<ArchiveMap> ReadArchiveMap(const Context& context, net::HttpClient& client,
                                  const std::string& url, int64_t length,
                                  const release::Manifest& manifest) {
  ArchiveMap map;
  if (length <= 0)
    return Fail(Error::Wrap(kUnmappable.message() + ": an empty archive", kUnmappable));
  // An archive shorter than kTailRead is read from offset 0 in one request.
  const int64_t tail_from = std::max<int64_t>(0, length - kTailRead);
  auto tail = FetchBytes(context, client, url, length, tail_from, length);
  if (!tail) return Fail(tail.error());
  map.bytes_fetched += length - tail_from;
  auto end = ReadZipEnd(*tail, length);
  if (!end) return Fail(end.error());
  map.end = *end;
  std::string directory;
  // Archive offsets become tail offsets by subtracting tail_from: with a tail from 600, a
  // directory at 700 starts at index 100.
  if (end->directory_offset >= tail_from) {
    directory = tail->substr(static_cast<size_t>(end->directory_offset - tail_from),
                             static_cast<size_t>(end->directory_size));
  } else {
    // A central directory longer than the tail: the missing front, once.
    auto front = FetchBytes(context, client, url, length, end->directory_offset, tail_from);
    if (!front) return Fail(front.error());
    map.bytes_fetched += tail_from - end->directory_offset;
    // With a tail from 600 and a directory of 300 bytes at 500, the front holds 500 to 600 and the
    // tail gives its first 500 + 300 - 600 = 200 bytes.
    directory = *front + tail->substr(0, static_cast<size_t>(end->directory_offset +
                                                             end->directory_size - tail_from));
  }
  auto entries = ReadZipDirectory(directory, *end);
  if (!entries) return Fail(entries.error());
  auto mapped = MapEntries(*entries, *end, manifest);
  if (!mapped) return Fail(mapped.error());
  map.entries = std::move(*mapped);
  return map;
}

namespace {

// The jobs of a fetch in archive order; `resumed` marks stored entries that continue a file.
std::vector<EntryJob> Jobs(const ArchiveMap& map, const EntryFetch& fetch) {
  std::vector<EntryJob> jobs;
  for (const auto& entry : map.entries) {
    if (!fetch.needed.contains(entry.name)) continue;
    EntryJob job{&entry, 0, -1};
    // Only a stored entry can continue, because its archive bytes are the file's bytes, so a file
    // length is also an offset into the data. An empty, complete or overlong partial file leaves
    // resume at 0, and the entry is fetched from its start.
    if (auto partial = fetch.partial.find(entry.name);
        partial != fetch.partial.end() && entry.method == kStored && partial->second > 0 &&
        partial->second < entry.file->Size) {
      job.resume = partial->second;
    }
    jobs.push_back(job);
  }
  return jobs;
}

// Reads a small gap between two slots along with them to save a request: slots 0 to 100 and 150 to
// 300 become 0 to 300 if kMergeGap is at least 50. Looking only at the last range works because
// the jobs come in archive order. Resumed jobs get ranges of their own in FetchEntries.
std::vector<std::pair<int64_t, int64_t>> Merge(const std::vector<EntryJob>& jobs) {
  std::vector<std::pair<int64_t, int64_t>> ranges;
  for (const auto& job : jobs) {
    const int64_t from = job.resume > 0 ? -1 : job.entry->local_offset;  // resumed: known later
    if (from < 0) continue;
    if (!ranges.empty() && from - ranges.back().second <= kMergeGap) {
      ranges.back().second = job.entry->slot_end;
    } else {
      ranges.emplace_back(from, job.entry->slot_end);
    }
  }
  return ranges;
}

}  // namespace

// A resumed entry counts only its missing data: 1000 bytes with 400 on disk add 600. The reads of
// its local header are not included.
int64_t PlannedBytes(const ArchiveMap& map, const EntryFetch& fetch) {
  if (fetch.whole_archive) return fetch.length;
  auto jobs = Jobs(map, fetch);
  int64_t total = 0;
  for (const auto& range : Merge(jobs)) total += range.second - range.first;
  for (const auto& job : jobs) {
    if (job.resume > 0) total += job.entry->compressed_size - job.resume;
  }
  return total;
}

Result<FetchOutcome> FetchEntries(const Context& context, net::HttpClient& client,
                                  const ArchiveMap& map, const EntryFetch& fetch,
                                  const std::function<void(int64_t)>& on_bytes) {
  FetchOutcome outcome;
  std::vector<EntryJob> jobs = Jobs(map, fetch);
  // Resumed entries: their local headers first, which tell where their data begins.
  for (auto& job : jobs) {
    if (job.resume == 0) continue;
    std::string header;
    size_t needed = kLocalFixed;
    for (;;) {
      auto checked = ReadLocalHeader(header, *job.entry, &needed);
      if (!checked) return Fail(checked.error());
      if (checked->data_offset >= 0) {
        job.data_offset = checked->data_offset;
        break;
      }
      // Only the missing part of the header is requested. With 30 bytes held and 75 needed for an
      // entry at 1000, this asks for 1030 to 1075.
      const int64_t from = job.entry->local_offset + static_cast<int64_t>(header.size());
      const int64_t to = job.entry->local_offset + static_cast<int64_t>(needed);
      // The header has to end within the entry's slot; this is checked before the request is made.
      if (to > job.entry->slot_end) {
        return Fail("ZIP local header differs from the central directory: " +
                    Quote(job.entry->name));
      }
      auto more = FetchBytes(context, client, fetch.url, fetch.length, from, to);
      if (!more) return Fail(more.error());
      // Header bytes count in the outcome but are not passed to on_bytes, in line with
      // PlannedBytes.
      outcome.bytes_fetched += to - from;
      header += *more;
    }
  }
  std::vector<std::pair<int64_t, std::vector<EntryJob>>> requests;  // range start, its jobs
  // Grows in step with requests: the same index in both describes one request, and the loop below
  // relies on it.
  std::vector<std::pair<int64_t, int64_t>> ranges;
  if (fetch.whole_archive) {
    ranges = {{0, fetch.length}};
    requests.push_back({0, jobs});
  } else {
    ranges = Merge(jobs);
    for (const auto& range : ranges) {
      std::vector<EntryJob> inside;
      for (const auto& job : jobs) {
        // A merged range starts at the local offset of its first job, so the half-open test puts
        // each job that is not resumed into exactly one range.
        if (job.resume == 0 && job.entry->local_offset >= range.first &&
            job.entry->local_offset < range.second) {
          inside.push_back(job);
        }
      }
      requests.push_back({range.first, std::move(inside)});
    }
    for (const auto& job : jobs) {
      if (job.resume == 0) continue;
      // A resumed entry's range stops at the end of its data, not at slot_end, so nothing behind
      // the data is fetched.
      ranges.emplace_back(job.start(), job.data_offset + job.entry->compressed_size);
      requests.push_back({job.start(), {job}});
    }
  }
  for (size_t i = 0; i < ranges.size(); ++i) {
    // Cancellation is also noticed between requests, before the next stream is set up.
    if (auto live = context.Err(); !live) return Fail(live.error());
    EntryStream stream(fetch.directory, *fetch.manifest, requests[i].second, ranges[i].first);
    // Optional because constructing a hasher starts a thread. One per pass is enough, as a whole
    // archive is a single range.
    std::optional<StreamHasher> archive_hash;
    if (fetch.whole_archive) archive_hash.emplace();
    auto fetched = FetchRange(context, client, fetch.url, fetch.length, ranges[i].first,
                              ranges[i].second, [&](std::string_view chunk) -> Status {
                                // This may wait for the hashing thread, which slows the download
                                // down instead of letting the queue grow.
                                if (archive_hash) archive_hash->Update(chunk);
                                outcome.bytes_fetched += static_cast<int64_t>(chunk.size());
                                if (on_bytes) on_bytes(static_cast<int64_t>(chunk.size()));
                                return stream.Feed(chunk);
                              });
    outcome.files += static_cast<int>(stream.written().size());
    if (!fetched) return Fail(fetched.error());
    if (auto finished = stream.Finish(); !finished) return Fail(finished.error());
    // Every file is verified on its own already; the whole archive's digest is checked on top
    // whenever all of it went by.
    if (archive_hash && archive_hash->FinishHex() != fetch.digest) {
      return Fail("download SHA-256 verification failed");
    }
  }
  return outcome;
}

}  // namespace talmora::update
