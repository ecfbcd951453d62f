/*
 * Fetches an archive over HTTP into a file, continuing after the bytes an earlier attempt left,
 * and accepts it only when length and SHA-256 match the caller's. download() prepares the file,
 * then the client drives two callbacks: on_response settles where the body starts and sets up the
 * hash, the file position and the writer, and on_body depends on all of these for each block.
 * ProgressWriter counts what reached the file, and ProgressReporter decides when that is worth
 * reporting.
 */
#include "update/download.h"

#include <fcntl.h>
#include <fmt/format.h>

#include <charconv>

#include "base/sha256.h"
#include "platform/files.h"
#include "tuf/updater.h"
#include "update/verify.h"

namespace talmora::update {
namespace {

// The largest piece written at once, and so the finest step in which progress can move.
constexpr size_t kBlock = 32 * 1024;
constexpr auto kReportInterval = std::chrono::milliseconds(150);
// 16 << 20 is 16777216 bytes, or 16 MiB.
constexpr int64_t kWritebackStep = 16 << 20;

// Ends the body early once one byte more than expected has arrived.
const Error kEnoughRead("enough read");

// The whole text must be one number that fits: "", "12x" and an overflowing value give none. "-5"
// does parse, but can't equal the length it is compared with.
std::optional<int64_t> Decimal(std::string_view text) {
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Hashes what is already in the file, so the digest of the whole archive comes out of a
// single pass even when a download resumes.
Status HashPrefix(int fd, int64_t length, Sha256& hash, const std::string& path) {
  return platform::ReadAt(fd, 0, length, path, [&hash](std::string_view chunk) -> Status {
    hash.Update(chunk);
    return {};
  });
}

}  // namespace

// `expected` is the size of this body, not of the archive: resuming at 400 of 1000 bytes expects
// 600. A missing Content-Length passes, and the byte count in download() then decides.
Status CheckBodyHead(const net::HttpResponse& response, int64_t expected) {
  if (auto encoding = response.headers.find("content-encoding");
      encoding != response.headers.end() && !encoding->second.empty() && encoding->second != "identity") {
    return Fail("unexpected compressed transport");
  }
  if (auto announced = response.headers.find("content-length"); announced != response.headers.end()) {
    auto value = Decimal(announced->second);
    if (!value || *value != expected) return Fail("download size differs from signed metadata");
  }
  return {};
}

// Opens the file anew, since download() has closed its own descriptor by the time a caller that
// chose Flush::kByCaller gets here.
Status FlushArchive(const std::string& path) {
  auto file = platform::OpenFile(path, O_RDONLY);
  if (!file) return Fail(file.error());
  return platform::Sync(file->get(), path);
}

// With base "b//", archive "dir/my game.zip" and digest "ab" the result is
// "b/dir/ab.my%20game.zip": trailing slashes are dropped so that exactly one joins the two parts.
std::string targetURL(const std::string& base, const std::string& archive,
                      const std::string& digest) {
  std::string trimmed = base;
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
  std::string encoded;
  for (char c : tuf::HashPrefixedPath(archive, digest)) {
    if (c == ' ') {
      encoded += "%20";
    } else {
      encoded.push_back(c);
    }
  }
  return trimmed + "/" + encoded;
}

Status ProgressWriter::Write(std::string_view block) {
  int64_t written = 0;
  Status status = platform::WriteAll(out_, block, path_, &written);
  reporter_.Advance(written);
  return status;
}

void ProgressReporter::Advance(int64_t bytes) {
  done_ += bytes;
  auto now = std::chrono::steady_clock::now();
  // An empty last_ lets the first block report at once. Blocks inside the interval are counted but
  // not reported, so the last one may go unannounced, and download() makes a final progress call
  // itself.
  if (!last_ || now - *last_ > kReportInterval) {
    if (notify_) {
      notify_(fmt::format("Downloading: {:.1f} / {:.1f} MiB", static_cast<double>(done_) / 1048576.0,
                          static_cast<double>(total_) / 1048576.0));
    }
    if (progress_) progress_(done_, total_);
    last_ = now;
  }
}

void ProgressReporter::Finish() {
  if (progress_) progress_(total_, total_);
}

Status download(const Context& context, net::HttpClient& client, const std::string& url,
                const std::string& path, int64_t length,
                const std::function<void(const std::string&)>& notify, const std::string& digest,
                const std::function<void(int64_t, int64_t)>& progress, Flush flush) {
  // An archive that is already complete needs no request, and its progress callback is not called.
  if (fileMatches(path, length, digest)) return {};
  // Opened for reading too, because the kept bytes are read back into the hash, and without
  // O_TRUNC, which would throw them away.
  auto file = platform::OpenFile(path, O_RDWR | O_CREAT, 0600);
  if (!file && Is(file.error(), platform::kLinkRefused)) {
    // A link where the archive belongs is a damaged download: it goes, whatever it points to
    // stays untouched, and the download starts over.
    if (auto removed = platform::RemoveFile(path); !removed) return removed;
    // O_EXCL makes the open fail if something has appeared at the path since the removal.
    file = platform::OpenFile(path, O_RDWR | O_CREAT | O_EXCL, 0600);
  }
  if (!file) return Fail(file.error());
  auto info = platform::Stat(file->get(), path);
  if (!info) return Fail(info.error());
  if (!info->regular) return Fail("open " + path + ": not a regular file");
  int64_t offset = info->size;
  // A file of full length that got here failed the match above, and a longer one can't be a prefix
  // of the archive, so neither can be resumed.
  if (offset >= length) {
    if (auto emptied = platform::Truncate(file->get(), 0, path); !emptied) return emptied;
    offset = 0;
  }

  std::vector<std::string> headers{"Accept-Encoding: identity"};
  if (offset > 0) headers.push_back(fmt::format("Range: bytes={}-", offset));
  Sha256 hash;
  std::optional<ProgressWriter> writer;
  int64_t copied = 0;
  int64_t limit = 0;
  int64_t flushed = 0;
  auto on_response = [&](const net::HttpResponse& response) -> Status {
    // The server sent the whole archive, perhaps ignoring the Range header, so the kept bytes go
    // and writing starts at 0.
    if (response.status == 200) {
      if (auto emptied = platform::Truncate(file->get(), 0, path); !emptied) return emptied;
      offset = 0;
    } else if (response.status == 206 && offset > 0) {
      auto range = response.headers.find("content-range");
      // The range must be exactly the missing tail: for offset 400 and length 1000, "bytes
      // 400-999/1000". Anything else would join the wrong bytes to the kept ones.
      if (range == response.headers.end() ||
          range->second != fmt::format("bytes {}-{}/{}", offset, length - 1, length)) {
        return Fail("invalid resume response");
      }
    } else {
      return Fail(fmt::format("download returned HTTP {}", response.status));
    }
    if (auto head = CheckBodyHead(response, length - offset); !head) return head;
    if (offset > 0) {
      if (auto hashed = HashPrefix(file->get(), offset, hash, path); !hashed) return hashed;
    }
    // Blocks are written at the current file position, so it must stand right after the kept
    // bytes.
    if (auto sought = platform::Seek(file->get(), offset, path); !sought) return sought;
    // One byte more than is missing: with 600 to come the limit is 601, enough to notice a body
    // that is too long without reading all of it.
    limit = length - offset + 1;
    writer.emplace(file->get(), path, offset, length, notify, progress);
    flushed = offset;
    return {};
  };
  auto on_body = [&](std::string_view chunk) -> Status {
    while (!chunk.empty()) {
      // The loop returns once `copied` reaches `limit`, so the difference here is always positive.
      auto block = chunk.substr(0, std::min<size_t>({chunk.size(), kBlock,
                                                      static_cast<size_t>(limit - copied)}));
      chunk.remove_prefix(block.size());
      hash.Update(block);
      auto before = writer->done();
      auto written = writer->Write(block);
      copied += writer->done() - before;
      if (!written) return written;
      // Start writing back behind the download, so that the final flush has little left to do.
      if (writer->done() - flushed >= kWritebackStep) {
        platform::StartWriteback(file->get(), flushed, writer->done() - flushed);
        flushed = writer->done();
      }
      if (copied >= limit) return Fail(kEnoughRead);
    }
    return {};
  };
  // kEnoughRead is on_body's own stop signal, not a transport failure, and goes on to the length
  // check.
  if (auto got = client.Get(context, url, headers, on_response, on_body);
      !got && !Is(got.error(), kEnoughRead)) {
    if (Is(got.error(), net::kStalled)) {
      return Fail(Wrap("download stalled; the next attempt resumes it: ", got.error()));
    }
    return got;
  }
  // Catches short and over-long bodies alike. A short one leaves its bytes to resume from; an
  // extra byte makes the file longer than `length`, so the next attempt empties it.
  if (copied != length - offset) return Fail("incomplete download; retry to resume");
  if (progress) progress(length, length);
  if (flush == Flush::kNow) {
    if (auto synced = platform::Sync(file->get(), path); !synced) return synced;
  }
  // Every byte of the file went through the hash exactly once, in order.
  if (hash.FinishHex() != digest) {
    (void)platform::Truncate(file->get(), 0, path);
    // The file was emptied first, or the next attempt might resume from bytes that can never match
    // the digest.
    return Fail("download SHA-256 verification failed");
  }
  return {};
}

}  // namespace talmora::update
