#include "transfer/download.h"

#include <fmt/format.h>

#include <charconv>

#include "base/sha256.h"
#include "platform/files.h"
#include "transfer/file_match.h"

namespace talmora::transfer {
namespace {

constexpr size_t kBlock = 32 * 1024;
constexpr int64_t kWritebackStep = 16 << 20;

std::optional<int64_t> Decimal(std::string_view text) {
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Hashes what is already in the file, so the digest of the whole archive comes out of a
// single pass even when a download resumes.
Status HashPrefix(platform::FileRef fd, int64_t length, Sha256& hash, const std::string& path) {
  return platform::ReadAt(fd, 0, length, path, [&hash](std::string_view chunk) -> Status {
    hash.Update(chunk);
    return {};
  });
}

}  // namespace

Status CheckBodyHead(const net::HttpResponse& response, int64_t expected) {
  if (auto encoding = response.headers.find("content-encoding");
      encoding != response.headers.end() && !encoding->second.empty() &&
      encoding->second != "identity") {
    return Fail("unexpected compressed transport");
  }
  if (auto announced = response.headers.find("content-length");
      announced != response.headers.end()) {
    auto value = Decimal(announced->second);
    if (!value || *value != expected) return Fail("download size differs from signed metadata");
  }
  return {};
}

Status FlushArchive(const std::string& path) {
  auto file = platform::OpenFile(path, platform::Open::kRead);
  if (!file) return Fail(file.error());
  return platform::Sync(file->get(), path);
}

namespace {

// Writes blocks to the archive file and reports their progress.
class ProgressWriter {
 public:
  ProgressWriter(platform::FileRef out, const std::string& path, int64_t done, int64_t total,
                 const ProgressSink& progress)
      : out_(out), path_(path), reporter_(total, progress, done) {}

  // Writes all of `block`; the count written is added to done also when the write fails.
  Status Write(std::string_view block) {
    int64_t written = 0;
    Status status = platform::WriteAll(out_, block, path_, &written);
    reporter_.Advance(written);
    return status;
  }
  int64_t done() const { return reporter_.done(); }
  void Finish() { reporter_.Finish(); }

 private:
  platform::FileRef out_;
  const std::string& path_;
  ProgressReporter reporter_;
};

// The archive file opened for one attempt, and how much of it an earlier attempt left.
struct PartialArchive {
  platform::FileHandle file;
  int64_t present = 0;
};

Result<PartialArchive> OpenPartial(const std::string& path, int64_t length) {
  auto file = platform::OpenFile(path, platform::Open::kReadWrite | platform::Open::kCreate, 0600);
  if (!file && Is(file.error(), platform::kLinkRefused)) {
    // A link where the archive belongs is a damaged download: it goes, whatever it points to
    // stays untouched, and the download starts over.
    if (auto removed = platform::RemoveFile(path); !removed) return Fail(removed.error());
    file = platform::OpenFile(path, platform::Open::kReadWrite | platform::Open::kNew, 0600);
  }
  if (!file) return Fail(file.error());
  auto info = platform::Stat(file->get(), path);
  if (!info) return Fail(info.error());
  if (!info->regular) return Fail("open " + path + ": not a regular file");
  int64_t present = info->size;
  // As long as the whole archive or longer, yet not the archive: nothing to resume from.
  if (present >= length) {
    if (auto emptied = platform::Truncate(file->get(), 0, path); !emptied) {
      return Fail(emptied.error());
    }
    present = 0;
  }
  return PartialArchive{std::move(*file), present};
}

// One attempt at the archive: resumed after what the file holds when the server agrees, hashed
// in one pass over the old bytes and the new, written back to the disk behind the download.
class ArchiveTransfer {
 public:
  ArchiveTransfer(PartialArchive archive, const std::string& path, int64_t length,
                  const ProgressSink& progress)
      : file_(std::move(archive.file)),
        path_(path),
        length_(length),
        offset_(archive.present),
        progress_(progress) {}

  std::vector<std::string> Headers() const {
    std::vector<std::string> headers{"Accept-Encoding: identity"};
    if (offset_ > 0) headers.push_back(fmt::format("Range: bytes={}-", offset_));
    return headers;
  }

  Status OnResponse(const net::HttpResponse& response) {
    if (auto start = StartingPoint(response); !start) return start;
    if (auto head = CheckBodyHead(response, length_ - offset_); !head) return head;
    if (offset_ > 0) {
      if (auto hashed = HashPrefix(fd(), offset_, hash_, path_); !hashed) return hashed;
    }
    if (auto sought = platform::Seek(fd(), offset_, path_); !sought) return sought;
    limit_ = length_ - offset_;
    writer_.emplace(fd(), path_, offset_, length_, progress_);
    flushed_ = offset_;
    return {};
  }

  Status OnBody(std::string_view chunk) {
    while (!chunk.empty()) {
      // A byte past the signed length is never written: the file never grows past it, and the
      // answer is the wrong size however long the server goes on.
      if (copied_ >= limit_) return Fail("download size differs from signed metadata");
      auto block = chunk.substr(
          0, std::min<size_t>({chunk.size(), kBlock, static_cast<size_t>(limit_ - copied_)}));
      chunk.remove_prefix(block.size());
      hash_.Update(block);
      auto before = writer_->done();
      auto written = writer_->Write(block);
      copied_ += writer_->done() - before;
      if (!written) return written;
      WriteBackBehind();
    }
    return {};
  }

  // After the body: all of it there, durable when asked, and the whole file of the signed digest.
  Status Finish(const std::string& digest, Flush flush) {
    if (copied_ != length_ - offset_) return Fail("incomplete download; retry to resume");
    if (writer_) writer_->Finish();
    if (flush == Flush::kNow) {
      if (auto synced = platform::Sync(fd(), path_); !synced) return synced;
    }
    // Every byte of the file went through the hash exactly once, in order.
    if (hash_.FinishHex() != digest) {
      (void)platform::Truncate(fd(), 0, path_);
      return Fail("download SHA-256 verification failed");
    }
    return {};
  }

 private:
  platform::FileRef fd() const { return file_.get(); }

  // A whole body starts the file over; a partial one must continue exactly where it ends.
  Status StartingPoint(const net::HttpResponse& response) {
    if (response.status == 200) {
      if (auto emptied = platform::Truncate(fd(), 0, path_); !emptied) return emptied;
      offset_ = 0;
      return {};
    }
    if (response.status == 206 && offset_ > 0) {
      auto range = response.headers.find("content-range");
      if (range == response.headers.end() ||
          range->second != fmt::format("bytes {}-{}/{}", offset_, length_ - 1, length_)) {
        return Fail("invalid resume response");
      }
      return {};
    }
    return Fail(fmt::format("download returned HTTP {}", response.status));
  }

  // Start writing back behind the download, so that the final flush has little left to do.
  void WriteBackBehind() {
    if (writer_->done() - flushed_ < kWritebackStep) return;
    platform::StartWriteback(fd(), flushed_, writer_->done() - flushed_);
    flushed_ = writer_->done();
  }

  platform::FileHandle file_;
  const std::string& path_;
  int64_t length_;
  int64_t offset_;  // where this attempt's body goes in the file
  const ProgressSink& progress_;
  Sha256 hash_;
  std::optional<ProgressWriter> writer_;
  int64_t copied_ = 0;
  int64_t limit_ = 0;  // what the body may bring
  int64_t flushed_ = 0;
};

}  // namespace

Status download(const Context& context, net::HttpClient& client, const std::string& url,
                const std::string& path, int64_t length, const std::string& digest,
                const ProgressSink& progress, Flush flush) {
  if (fileMatches(path, length, digest)) return {};
  auto partial = OpenPartial(path, length);
  if (!partial) return Fail(partial.error());
  ArchiveTransfer transfer(std::move(*partial), path, length, progress);
  auto got = client.Get(
      context, url, transfer.Headers(),
      [&transfer](const net::HttpResponse& response) { return transfer.OnResponse(response); },
      [&transfer](std::string_view chunk) { return transfer.OnBody(chunk); });
  if (!got) {
    if (Is(got.error(), net::kStalled)) {
      return Fail(Wrap("download stalled; the next attempt resumes it: ", got.error()));
    }
    return got;
  }
  return transfer.Finish(digest, flush);
}

}  // namespace talmora::transfer
