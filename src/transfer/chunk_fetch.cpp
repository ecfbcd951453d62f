#include "transfer/chunk_fetch.h"

#include <fmt/format.h>

#include <map>
#include <set>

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

// Where a chunk with a given digest lies in one of the sources.
struct FoundChunk {
  size_t source = 0;
  int64_t offset = 0;
};

// The source `path` for reading, when it is a regular file reached through no link below `root`.
std::optional<platform::FileHandle> OpenSource(const std::string& root, const std::string& path) {
  auto fd = platform::OpenBeneath(root, path, platform::Open::kRead | platform::Open::kNoWait);
  if (!fd) return std::nullopt;
  auto info = platform::Stat(fd->get(), path);
  if (!info || !info->regular) return std::nullopt;
  return std::move(*fd);
}

// Cuts `source` with the index's parameters and notes where each chunk whose digest `wanted`
// holds lies. A source that cannot be read gives what was found before the failure.
void FindChunks(const Context& context, const std::string& root, const std::string& source,
                size_t number, const archive::ChunkParams& params,
                const std::set<Sha256::Digest>& wanted,
                std::map<Sha256::Digest, FoundChunk>& found) {
  auto fd = OpenSource(root, source);
  if (!fd) return;
  platform::AdviseSequential(fd->get());
  archive::Chunker chunker(params);
  Sha256 hash;
  int64_t position = 0, start = 0;
  auto note = [&] {
    const Sha256::Digest digest = hash.Finish();
    if (wanted.contains(digest)) found.try_emplace(digest, FoundChunk{number, start});
    start = position;
  };
  auto read = platform::ReadChunks(fd->get(), source, [&](std::string_view block) -> Status {
    if (auto live = context.Err(); !live) return live;
    while (!block.empty()) {
      bool ended = false;
      const size_t taken = chunker.Find(block, ended);
      hash.Update(block.substr(0, taken));
      position += static_cast<int64_t>(taken);
      if (ended) note();
      block.remove_prefix(taken);
    }
    return {};
  });
  if (read && position > start) note();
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
  auto target = platform::OpenFile(
      rebuild.target, platform::Open::kRead | platform::Open::kWrite | platform::Open::kCreate,
      0600);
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
  std::set<Sha256::Digest> wanted;
  for (size_t i = 0; i < chunks.size(); ++i) {
    if (!in_place[i]) wanted.insert(chunks[i].sha256);
  }
  std::map<Sha256::Digest, FoundChunk> found;
  for (size_t s = 0; s < rebuild.sources.size() && !wanted.empty(); ++s) {
    FindChunks(context, rebuild.sources_root, rebuild.sources[s], s, rebuild.params, wanted, found);
    if (auto live = context.Err(); !live) return Fail(live.error());
  }
  std::vector<platform::FileHandle> opened(rebuild.sources.size());
  for (size_t i = 0; i < chunks.size(); ++i) {
    if (in_place[i]) continue;
    const FileChunk& chunk = chunks[i];
    bool copied = false;
    if (auto at = found.find(chunk.sha256); at != found.end()) {
      const std::string& source = rebuild.sources[at->second.source];
      platform::FileHandle& fd = opened[at->second.source];
      if (!fd.valid()) {
        if (auto reopened = OpenSource(rebuild.sources_root, source)) fd = std::move(*reopened);
      }
      // Read again and hashed again: the source may have changed since it was cut.
      if (fd.valid()) {
        auto bytes = ReadBytes(fd.get(), at->second.offset, chunk.length, source);
        if (bytes && DigestOf(*bytes) == chunk.sha256) {
          if (auto written = WriteAt(target->get(), chunk.offset, *bytes, rebuild.target);
              !written) {
            return Fail(written.error());
          }
          copied = true;
        }
      }
    }
    if (copied) {
      ++local.copied;
    } else {
      local.missing.push_back(i);
      local.missing_bytes += chunk.compressed_length;
    }
  }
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
  auto target = platform::OpenFile(rebuild.target, platform::Open::kRead | platform::Open::kWrite);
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
          auto out = archive::InflateChunk(packed, chunk.length);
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
