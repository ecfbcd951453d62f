/*
 * Decides whether a file's bytes match an expected size and SHA-256: both path overloads end in
 * the check on an open handle, which rejects on metadata first and hashes only then.
 */
#include "transfer/file_match.h"

#include "base/sha256.h"
#include "platform/file_io.h"
#include "platform/files.h"

namespace talmora::transfer {

bool fileMatches(const std::string& path, int64_t size, const std::string& digest) {
  return fileMatches(Context::Background(), path, size, digest);
}

bool fileMatches(const Context& context, const std::string& path, int64_t size,
                 const std::string& digest) {
  // Non-blocking, or a FIFO planted under a listed name would stall the open forever.
  auto file = platform::OpenFile(
      path, platform::Open::kRead | platform::Open::kNoFollow | platform::Open::kNoWait);
  return file && OpenFileMatches(file->get(), path, size, digest, context);
}

bool OpenFileMatches(platform::FileRef fd, const std::string& path, int64_t size,
                     const std::string& digest, const Context& context) {
  auto info = platform::Stat(fd, path);
  // Settled before any hashing: a wrong size or a non-regular file costs no read.
  if (!info || !info->regular || info->size != size) return false;
  platform::AdviseSequential(fd);
  Sha256 hash;
  int64_t total = 0;
  auto read = platform::ReadChunks(fd, path, [&](std::string_view chunk) -> Status {
    if (auto live = context.Err(); !live) return live;
    total += static_cast<int64_t>(chunk.size());
    if (total > size) return Fail("grew while read");  // stop: it cannot match any more
    hash.Update(chunk);
    return {};
  });
  // A file that shrank after the stat ends with total below size and fails here.
  return read && total == size && hash.FinishHex() == digest;
}

}  // namespace talmora::transfer
