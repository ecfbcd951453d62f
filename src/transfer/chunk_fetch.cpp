#include "transfer/chunk_fetch.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <vector>

#include "archive/chunk_inflate.h"
#include "archive/entry_stream.h"
#include "base/quote.h"
#include "base/sha256.h"
#include "platform/files.h"
#include "transfer/file_match.h"
#include "transfer/range_fetch.h"

namespace talmora::transfer {
namespace {

using archive::FileChunk;

Sha256::Digest DigestOf(std::string_view bytes) {
  Sha256 hash;
  hash.Update(bytes);
  return hash.Finish();
}

// Reads `length` bytes at `offset` of an open file.
Result<std::string> ReadBytes(platform::FileRef fd, int64_t offset, int64_t length,
                              const std::string& path) {
  std::string bytes;
  bytes.reserve(static_cast<size_t>(length));
  auto read = platform::ReadAt(fd, offset, length, path, [&](std::string_view part) -> Status {
    bytes.append(part);
    return {};
  });
  if (!read) return Fail(read.error());
  return bytes;
}

Status WriteAt(platform::FileRef fd, int64_t offset, std::string_view bytes,
               const std::string& path) {
  if (auto sought = platform::Seek(fd, offset, path); !sought) return sought;
  return platform::WriteAll(fd, bytes, path);
}

// The source `path` for reading, when it is a regular file reached through no link below `root`.
std::optional<platform::FileHandle> OpenSource(const std::string& root, const std::string& path) {
  auto fd = platform::OpenBeneath(root, path, platform::Open::kRead | platform::Open::kNoWait);
  if (!fd) return std::nullopt;
  auto info = platform::Stat(fd->get(), path);
  if (!info || !info->regular) return std::nullopt;
  return std::move(*fd);
}

// The target, reached through no link below the releases folder: a folder of the unfinished
// build replaced by a link while the index downloaded must not send the rebuilt bytes elsewhere.
// A missing one is made when `create` says so, for this user alone.
Result<platform::FileHandle> OpenTarget(const ChunkRebuild& rebuild, bool create) {
  const platform::Open how =
      platform::Open::kRead | platform::Open::kWrite | platform::Open::kNoWait;
  auto fd = platform::OpenBeneath(rebuild.sources_root, rebuild.target, how);
  if (!fd && create && fd.error().system_code() == ENOENT) {
    // Made without permissions, given its mode before a byte is written.
    fd = platform::OpenBeneath(rebuild.sources_root, rebuild.target, how | platform::Open::kNew);
    if (fd) {
      if (auto set = platform::SetMode(fd->get(), 0600, rebuild.target); !set) {
        return Fail(set.error());
      }
    }
  }
  if (!fd) return Fail(fd.error());
  auto info = platform::Stat(fd->get(), rebuild.target);
  if (!info) return Fail(info.error());
  if (!info->regular) {
    return Fail(Error::Wrap("open " + rebuild.target + ": " + platform::kNotRegular.message(),
                            platform::kNotRegular));
  }
  return std::move(*fd);
}

// The target's chunks still to be placed, by the digest of their bytes.
using Wanted = std::map<Sha256::Digest, std::vector<size_t>>;

// Cuts `source` with the index's parameters and writes each chunk that `wanted` names to every
// place in the target that needs it, then forgets it: one pass over the source. The bytes are
// hashed as they are read, so only what verified is copied, whatever happens to the source
// meanwhile. A source that cannot be read gives what was copied before; a failed write is the
// error.
Result<int> CopyFoundChunks(const Context& context, const ChunkRebuild& rebuild,
                            const std::string& source, platform::FileRef target, Wanted& wanted) {
  auto fd = OpenSource(rebuild.sources_root, source);
  if (!fd) return 0;
  platform::AdviseSequential(fd->get());
  const std::vector<FileChunk>& chunks = rebuild.file->chunks;
  archive::Chunker chunker(rebuild.params);
  Sha256 hash;
  std::string bytes;  // the chunk being cut: never more than the index's largest
  int copied = 0;
  std::optional<Error> write_failed;
  auto place = [&]() -> bool {
    if (auto found = wanted.find(hash.Finish()); found != wanted.end()) {
      for (size_t i : found->second) {
        if (auto written = WriteAt(target, chunks[i].offset, bytes, rebuild.target); !written) {
          write_failed = written.error();
          return false;
        }
        ++copied;
      }
      wanted.erase(found);
    }
    bytes.clear();
    return true;
  };
  auto read = platform::ReadChunks(fd->get(), source, [&](std::string_view block) -> Status {
    if (auto live = context.Err(); !live) return live;
    while (!block.empty()) {
      bool ended = false;
      const size_t taken = chunker.Find(block, ended);
      hash.Update(block.substr(0, taken));
      bytes.append(block.substr(0, taken));
      block.remove_prefix(taken);
      if (ended && !place()) return Fail(*write_failed);
    }
    return {};
  });
  if (read && !bytes.empty()) place();
  if (write_failed) return Fail(*write_failed);
  return copied;
}

// The archive offset where `entry`'s data begins, from its local header.
Result<int64_t> DataOffset(const Context& context, net::HttpClient& client, const std::string& url,
                           int64_t length, const archive::MappedEntry& entry) {
  std::string header;
  size_t needed = archive::kLocalHeaderFixedSize;
  for (;;) {
    auto checked = archive::ReadLocalHeader(header, entry, &needed);
    if (!checked) return Fail(checked.error());
    if (checked->data_offset >= 0) return checked->data_offset;
    const int64_t from = entry.local_offset + static_cast<int64_t>(header.size());
    const int64_t to = entry.local_offset + static_cast<int64_t>(needed);
    if (to > entry.slot_end) {
      return Fail("ZIP local header differs from the central directory: " + Quote(entry.name));
    }
    auto bytes = FetchArchiveRange(context, client, url, length, from, to);
    if (!bytes) return Fail(bytes.error());
    header += *bytes;
  }
}

// The missing chunks grouped into requests: neighbours whose gap is small share one, up to
// kMaxChunkRequest bytes.
std::vector<std::vector<size_t>> GroupRequests(const std::vector<FileChunk>& chunks,
                                               const std::vector<size_t>& missing) {
  std::vector<std::vector<size_t>> groups;
  int64_t group_start = 0, group_end = 0;
  for (size_t i : missing) {
    const FileChunk& chunk = chunks[i];
    const int64_t end = chunk.compressed_offset + chunk.compressed_length;
    if (groups.empty() || chunk.compressed_offset - group_end > kMergeGap ||
        end - group_start > kMaxChunkRequest) {
      groups.emplace_back();
      group_start = chunk.compressed_offset;
    }
    groups.back().push_back(i);
    group_end = end;
  }
  return groups;
}

}  // namespace

Result<LocalChunks> ReuseLocalChunks(const Context& context, const ChunkRebuild& rebuild) {
  const std::vector<FileChunk>& chunks = rebuild.file->chunks;
  auto target = OpenTarget(rebuild, /*create=*/true);
  if (!target) return Fail(target.error());
  auto info = platform::Stat(target->get(), rebuild.target);
  if (!info) return Fail(info.error());
  LocalChunks local;
  std::vector<bool> in_place(chunks.size(), false);
  // What an earlier attempt verified is where it belongs: checked at its own offset.
  for (size_t i = 0; i < chunks.size(); ++i) {
    if (auto live = context.Err(); !live) return Fail(live.error());
    const FileChunk& chunk = chunks[i];
    if (chunk.offset + chunk.length > info->size) break;
    auto bytes = ReadBytes(target->get(), chunk.offset, chunk.length, rebuild.target);
    if (!bytes) return Fail(bytes.error());
    if (DigestOf(*bytes) == chunk.sha256) {
      in_place[i] = true;
      ++local.kept;
    }
  }
  if (auto sized = platform::Truncate(target->get(), rebuild.file->size, rebuild.target); !sized) {
    return Fail(sized.error());
  }
  Wanted wanted;
  for (size_t i = 0; i < chunks.size(); ++i) {
    if (!in_place[i]) wanted[chunks[i].sha256].push_back(i);
  }
  for (const std::string& source : rebuild.sources) {
    if (wanted.empty()) break;
    auto copied = CopyFoundChunks(context, rebuild, source, target->get(), wanted);
    if (!copied) return Fail(copied.error());
    local.copied += *copied;
    if (auto live = context.Err(); !live) return Fail(live.error());
  }
  for (const auto& [digest, places] : wanted) {
    for (size_t i : places) {
      local.missing.push_back(i);
      local.missing_bytes += chunks[i].compressed_length;
    }
  }
  // Fetched in the order of the archive, so that neighbours share a request.
  std::ranges::sort(local.missing);
  if (auto closed = target->Close(rebuild.target); !closed) return Fail(closed.error());
  return local;
}

Result<ChunkOutcome> FetchMissingChunks(const Context& context, net::HttpClient& client,
                                        const ChunkRebuild& rebuild, const LocalChunks& local,
                                        const release::File& signed_file,
                                        const std::function<void(int64_t)>& on_bytes) {
  const std::vector<FileChunk>& chunks = rebuild.file->chunks;
  const bool stored = rebuild.entry->method == archive::kStored;
  ChunkOutcome outcome;
  auto target = OpenTarget(rebuild, /*create=*/false);
  if (!target) return Fail(target.error());
  if (!local.missing.empty()) {
    auto data_offset = DataOffset(context, client, rebuild.url, rebuild.length, *rebuild.entry);
    if (!data_offset) return Fail(data_offset.error());
    for (const std::vector<size_t>& group : GroupRequests(chunks, local.missing)) {
      if (auto live = context.Err(); !live) return Fail(live.error());
      const FileChunk& first = chunks[group.front()];
      const FileChunk& last = chunks[group.back()];
      const int64_t from = *data_offset + first.compressed_offset;
      const int64_t to = *data_offset + last.compressed_offset + last.compressed_length;
      auto bytes = FetchArchiveRange(context, client, rebuild.url, rebuild.length, from, to);
      if (!bytes) return Fail(bytes.error());
      outcome.bytes_fetched += to - from;
      for (size_t i : group) {
        const FileChunk& chunk = chunks[i];
        const std::string_view packed = std::string_view(*bytes).substr(
            static_cast<size_t>(chunk.compressed_offset - first.compressed_offset),
            chunk.compressed_length);
        std::string inflated;
        if (stored) {
          inflated = packed;
        } else {
          // The bytes before the chunk are in place: every chunk before it was kept, copied or
          // fetched (in the file's order) and verified.
          const int64_t from_before =
              std::max<int64_t>(0, chunk.offset - archive::kChunkDictionarySize);
          auto before =
              ReadBytes(target->get(), from_before, chunk.offset - from_before, rebuild.target);
          if (!before) return Fail(before.error());
          auto out = archive::InflateChunk(packed, chunk.length, *before);
          if (!out) return Fail(out.error());
          inflated = std::move(*out);
        }
        if (inflated.size() != chunk.length || DigestOf(inflated) != chunk.sha256) {
          return Fail(fmt::format("chunk of {} at {} does not verify", Quote(rebuild.file->path),
                                  chunk.offset));
        }
        if (auto written = WriteAt(target->get(), chunk.offset, inflated, rebuild.target);
            !written) {
          return Fail(written.error());
        }
        ++outcome.fetched;
        if (on_bytes) on_bytes(chunk.compressed_length);
      }
    }
  }
  // The whole file against the signed manifest, as every file is.
  if (auto sought = platform::Seek(target->get(), 0, rebuild.target); !sought) {
    return Fail(sought.error());
  }
  auto stamp = platform::Stat(target->get(), rebuild.target);
  if (!stamp || !OpenFileMatches(target->get(), rebuild.target, signed_file.Size,
                                 signed_file.SHA256, context)) {
    if (auto live = context.Err(); !live) return Fail(live.error());
    (void)platform::RemoveFile(rebuild.target);
    return Fail("installed file verification failed: " + rebuild.file->path);
  }
  outcome.stamp = *stamp;
  if (auto closed = target->Close(rebuild.target); !closed) return Fail(closed.error());
  return outcome;
}

}  // namespace talmora::transfer
