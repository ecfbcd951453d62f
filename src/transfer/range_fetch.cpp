#include "transfer/range_fetch.h"

#include <fmt/format.h>

#include <deque>
#include <optional>
#include <thread>

#include "archive/entry_stream.h"
#include "base/mutex.h"
#include "base/quote.h"
#include "base/sha256.h"
#include "transfer/download.h"

namespace talmora::transfer {

using archive::ArchiveMap;
using archive::EntryJob;
using archive::EntryStream;

const Error kRangesIgnored("the server ignores range requests");

namespace {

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

  void Update(std::string_view block) {
    MutexLock lock(mutex_);
    while (queued_ >= kMaxQueued) room_.Wait(mutex_);
    queued_ += block.size();
    blocks_.emplace_back(block);
    ready_.NotifyOne();
  }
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
        if (blocks_.empty()) return;
        block = std::move(blocks_.front());
        blocks_.pop_front();
      }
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

// Where the bytes of one answer go. A server may answer a range request with the whole archive
// (some caches do, after any number of ranges); `on_whole` decides: it may take that answer,
// after which the body starts at byte 0 and goes to whatever `receive` is then, or leave it
// unset, and the request fails with kRangesIgnored. `receive` may end a body early with
// kEnoughReceived once it holds all it needs.
struct RangeSink {
  std::function<Status(std::string_view)> receive;
  std::function<Status()> on_whole = nullptr;
};

const Error kEnoughReceived("every needed byte received");

// GET bytes [from, to) of the archive. A request for the whole archive may be answered with the
// whole archive; `whole`, when given, learns whether it was.
Status FetchRange(const Context& context, net::HttpClient& client, const std::string& url,
                  int64_t length, int64_t from, int64_t to, RangeSink& sink,
                  bool* whole = nullptr) {
  int64_t expected = to - from;
  std::vector<std::string> headers{"Accept-Encoding: identity",
                                   fmt::format("Range: bytes={}-{}", from, to - 1)};
  int64_t received = 0;
  auto on_response = [&](const net::HttpResponse& response) -> Status {
    const bool everything = from == 0 && to == length;
    if (response.status == 200 && !everything) {
      if (!sink.on_whole) return Fail(kRangesIgnored);
      if (auto taken = sink.on_whole(); !taken) return taken;
      expected = length;
    }
    if (response.status == 416) {
      return Fail(Error::Wrap("the server refuses range requests (HTTP 416)", kRangesIgnored));
    }
    if (whole != nullptr) *whole = response.status == 200;
    if (response.status == 206) {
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
    return sink.receive(chunk);
  };
  if (auto got = client.Get(context, url, headers, on_response, on_body); !got) {
    if (Is(got.error(), kEnoughReceived)) return {};
    return got;
  }
  if (received != expected) return Fail("incomplete download; retry to resume");
  return {};
}

// Bytes [from, to) of the archive, from a server that answers ranges.
Result<std::string> FetchBytes(const Context& context, net::HttpClient& client,
                               const std::string& url, int64_t length, int64_t from, int64_t to) {
  std::string bytes;
  bytes.reserve(static_cast<size_t>(to - from));
  bool whole = false;
  RangeSink sink{.receive = [&](std::string_view chunk) -> Status {
    bytes.append(chunk);
    return {};
  }};
  auto fetched = FetchRange(context, client, url, length, from, to, sink, &whole);
  if (!fetched) return Fail(fetched.error());
  // Even a request that covered the whole (small) archive: the entries will need ranges.
  if (whole) return Fail(kRangesIgnored);
  return bytes;
}

}  // namespace

Result<std::string> FetchArchiveRange(const Context& context, net::HttpClient& client,
                                      const std::string& url, int64_t length, int64_t from,
                                      int64_t to) {
  return FetchBytes(context, client, url, length, from, to);
}

Result<ArchiveMap> ReadArchiveMap(const Context& context, net::HttpClient& client,
                                  const std::string& url, int64_t length,
                                  const release::Manifest& manifest) {
  return archive::MapArchive(
      [&](int64_t from, int64_t to) { return FetchBytes(context, client, url, length, from, to); },
      length, manifest);
}

namespace {

// The jobs of a fetch in archive order; `resumed` marks stored entries that continue a file.
std::vector<EntryJob> Jobs(const ArchiveMap& map, const EntryFetch& fetch) {
  std::vector<EntryJob> jobs;
  for (const auto& entry : map.entries) {
    if (!fetch.needed.contains(entry.name)) continue;
    EntryJob job{&entry, 0, -1};
    if (auto partial = fetch.partial.find(entry.name);
        partial != fetch.partial.end() && entry.method == archive::kStored && partial->second > 0 &&
        partial->second < entry.file->Size) {
      job.resume = partial->second;
    }
    jobs.push_back(job);
  }
  return jobs;
}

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

namespace {

// Where the bytes a job lacks lie in the archive, what it counts as progress: a resumed entry
// whose local header is still unread lacks about its slot less what its file has.
std::pair<int64_t, int64_t> Span(const EntryJob& job) {
  if (job.data_offset >= 0) {
    return {job.start(), job.data_offset + job.entry->compressed_size};
  }
  return {job.entry->local_offset + job.resume, job.entry->slot_end};
}

// Everything a fetch still lacks, taken from one answer that brings the whole archive: the jobs
// not yet written, fed from byte 0 and read until the last of them is written. The bytes around
// them pass by unused; only those inside their spans count as progress.
class WholeAnswer {
 public:
  WholeAnswer(const EntryFetch& fetch, std::vector<EntryJob> rest,
              const std::function<void(int64_t)>& on_bytes)
      : on_bytes_(on_bytes) {
    std::ranges::sort(rest, {}, &EntryJob::start);
    for (const auto& job : rest) spans_.push_back(Span(job));
    stream_.emplace(fetch.directory, *fetch.manifest, std::move(rest), 0);
  }

  Status Receive(std::string_view chunk) {
    const int64_t from = position_;
    position_ += static_cast<int64_t>(chunk.size());
    bytes_fetched_ += static_cast<int64_t>(chunk.size());
    if (on_bytes_) {
      int64_t useful = 0;
      for (const auto& [begin, end] : spans_) {
        useful += std::max<int64_t>(0, std::min(end, position_) - std::max(begin, from));
      }
      if (useful > 0) on_bytes_(useful);
    }
    if (auto fed = stream_->Feed(chunk); !fed) return fed;
    if (stream_->Done()) return Fail(kEnoughReceived);
    return {};
  }
  Status Finish() { return stream_->Finish(); }
  const EntryStream& stream() const { return *stream_; }
  int64_t bytes_fetched() const { return bytes_fetched_; }

 private:
  const std::function<void(int64_t)>& on_bytes_;
  std::vector<std::pair<int64_t, int64_t>> spans_;
  std::optional<EntryStream> stream_;
  int64_t position_ = 0;
  int64_t bytes_fetched_ = 0;
};

}  // namespace

namespace {

// One fetch of entries: the local headers of resumed entries, then the merged ranges, each
// through an entry stream of its own. Should the server stop answering ranges, the answer that
// brings the whole archive serves every job not yet written, and the fetch ends with it.
class EntryFetcher {
 public:
  EntryFetcher(const Context& context, net::HttpClient& client, const ArchiveMap& map,
               const EntryFetch& fetch, const std::function<void(int64_t)>& on_bytes)
      : context_(context),
        client_(client),
        fetch_(fetch),
        on_bytes_(on_bytes),
        jobs_(Jobs(map, fetch)) {}

  Result<FetchOutcome> Run() {
    for (size_t k = 0; k < jobs_.size(); ++k) {
      if (jobs_[k].resume == 0) continue;
      auto read = ReadResumedHeader(jobs_[k]);
      if (whole_) return FinishWhole(read);
      if (!read) return Fail(read.error());
    }
    PlanRequests();
    for (size_t i = 0; i < ranges_.size(); ++i) {
      if (auto live = context_.Err(); !live) return Fail(live.error());
      auto fetched = FetchRequest(i);
      if (whole_) return FinishWhole(fetched);
      if (!fetched) return Fail(fetched.error());
    }
    return outcome_;
  }

 private:
  // Takes a whole-archive answer for the jobs not yet written: `first_request` and the requests
  // after it, or, while local headers are read, every job.
  std::function<Status()> SwitchToWhole(RangeSink& sink, std::optional<size_t> first_request) {
    return [this, &sink, first_request]() -> Status {
      std::vector<EntryJob> rest;
      if (!first_request) {
        rest = jobs_;
      } else {
        for (size_t later = *first_request; later < requests_.size(); ++later) {
          rest.insert(rest.end(), requests_[later].begin(), requests_[later].end());
        }
      }
      whole_.emplace(fetch_, std::move(rest), on_bytes_);
      sink.receive = [this](std::string_view chunk) { return whole_->Receive(chunk); };
      return {};
    };
  }

  void Count(const EntryStream& stream) {
    outcome_.files += static_cast<int>(stream.written().size());
    outcome_.stamps.insert(stream.stamps().begin(), stream.stamps().end());
  }

  Result<FetchOutcome> FinishWhole(const Status& fetched) {
    Count(whole_->stream());
    outcome_.bytes_fetched += whole_->bytes_fetched();
    if (!fetched) return Fail(fetched.error());
    if (auto finished = whole_->Finish(); !finished) return Fail(finished.error());
    return outcome_;
  }

  // A resumed entry's local header, which tells where its data begins.
  Status ReadResumedHeader(EntryJob& job) {
    std::string header;
    size_t needed = archive::kLocalHeaderFixedSize;
    for (;;) {
      auto checked = archive::ReadLocalHeader(header, *job.entry, &needed);
      if (!checked) return Fail(checked.error());
      if (checked->data_offset >= 0) {
        job.data_offset = checked->data_offset;
        return {};
      }
      const int64_t from = job.entry->local_offset + static_cast<int64_t>(header.size());
      const int64_t to = job.entry->local_offset + static_cast<int64_t>(needed);
      if (to > job.entry->slot_end) {
        return Fail("ZIP local header differs from the central directory: " +
                    Quote(job.entry->name));
      }
      RangeSink sink{.receive = [&header](std::string_view chunk) -> Status {
        header.append(chunk);
        return {};
      }};
      sink.on_whole = SwitchToWhole(sink, std::nullopt);
      auto fetched = FetchRange(context_, client_, fetch_.url, fetch_.length, from, to, sink);
      if (!fetched) return fetched;
      outcome_.bytes_fetched += to - from;
      if (whole_) return {};
    }
  }

  // The ranges to ask for, in archive order, and the jobs each serves; resumed entries last.
  void PlanRequests() {
    if (fetch_.whole_archive) {
      ranges_ = {{0, fetch_.length}};
      requests_.push_back(jobs_);
      return;
    }
    ranges_ = Merge(jobs_);
    for (const auto& range : ranges_) {
      std::vector<EntryJob> inside;
      for (const auto& job : jobs_) {
        if (job.resume == 0 && job.entry->local_offset >= range.first &&
            job.entry->local_offset < range.second) {
          inside.push_back(job);
        }
      }
      requests_.push_back(std::move(inside));
    }
    for (const auto& job : jobs_) {
      if (job.resume == 0) continue;
      ranges_.emplace_back(job.start(), job.data_offset + job.entry->compressed_size);
      requests_.push_back({job});
    }
  }

  Status FetchRequest(size_t i) {
    EntryStream stream(fetch_.directory, *fetch_.manifest, requests_[i], ranges_[i].first);
    std::optional<StreamHasher> archive_hash;
    if (fetch_.whole_archive) archive_hash.emplace();
    RangeSink sink{.receive = [&](std::string_view chunk) -> Status {
      if (archive_hash) archive_hash->Update(chunk);
      outcome_.bytes_fetched += static_cast<int64_t>(chunk.size());
      if (on_bytes_) on_bytes_(static_cast<int64_t>(chunk.size()));
      return stream.Feed(chunk);
    }};
    sink.on_whole = SwitchToWhole(sink, i);
    auto fetched = FetchRange(context_, client_, fetch_.url, fetch_.length, ranges_[i].first,
                              ranges_[i].second, sink);
    if (whole_) return fetched;
    Count(stream);
    if (!fetched) return fetched;
    if (auto finished = stream.Finish(); !finished) return finished;
    // Every file is verified on its own already; the whole archive's digest is checked on top
    // whenever all of it went by.
    if (archive_hash && archive_hash->FinishHex() != fetch_.digest) {
      return Fail("download SHA-256 verification failed");
    }
    return {};
  }

  const Context& context_;
  net::HttpClient& client_;
  const EntryFetch& fetch_;
  const std::function<void(int64_t)>& on_bytes_;
  std::vector<EntryJob> jobs_;
  std::vector<std::pair<int64_t, int64_t>> ranges_;
  std::vector<std::vector<EntryJob>> requests_;  // the jobs of each range
  std::optional<WholeAnswer> whole_;
  FetchOutcome outcome_;
};

}  // namespace

Result<FetchOutcome> FetchEntries(const Context& context, net::HttpClient& client,
                                  const ArchiveMap& map, const EntryFetch& fetch,
                                  const std::function<void(int64_t)>& on_bytes) {
  return EntryFetcher(context, client, map, fetch, on_bytes).Run();
}

}  // namespace talmora::transfer
