#include "archive/extract.h"

#include <algorithm>

#include "archive/entry_stream.h"
#include "archive/zip_directory.h"
#include "base/parallel.h"
#include "platform/file_io.h"
#include "platform/files.h"
#include "platform/tree.h"

namespace talmora::archive {
namespace {

// The most a local header can take before an entry's data: its fixed part, a name and an extra
// field of at most 64 KiB each.
constexpr int64_t kMaxLocalHeader = kLocalHeaderFixedSize + 2 * 0xffff;

// Reads [from, to) of the archive whole.
Result<std::string> ReadRange(platform::FileRef fd, const std::string& path, int64_t from,
                              int64_t to) {
  std::string bytes;
  bytes.reserve(static_cast<size_t>(to - from));
  auto read = platform::ReadAt(fd, from, to - from, path, [&](std::string_view chunk) -> Status {
    bytes.append(chunk);
    return {};
  });
  if (!read) return Fail(read.error());
  return bytes;
}

// One entry from its local header to the end of its data, through the entry stream.
Status UnpackEntry(const Context& context, platform::FileRef fd, const std::string& archive,
                   const MappedEntry& entry, const std::string& target,
                   const release::Manifest& manifest) {
  EntryStream stream(target, manifest, {EntryJob{&entry}}, entry.local_offset);
  const int64_t end =
      std::min(entry.slot_end, entry.local_offset + kMaxLocalHeader + entry.compressed_size);
  auto fed = platform::ReadAt(fd, entry.local_offset, end - entry.local_offset, archive,
                              [&](std::string_view chunk) -> Status {
                                if (auto live = context.Err(); !live) return live;
                                return stream.Feed(chunk);
                              });
  if (!fed) return fed;
  return stream.Finish();
}

// One flush for the whole tree: every file is durable before the build can become current.
Status SyncTree(const std::string& target) {
  auto directory = platform::OpenFile(target, platform::Open::kRead | platform::Open::kDirectory);
  if (!directory) return Fail(directory.error());
  return platform::SyncFileSystem(directory->get(), target);
}

// The unpacked tree is read back once, whole: a tree that cannot be walked (a folder gone or
// unreadable under us) is no build to make current. Only the walk's first error counts.
Status WalkTree(const std::string& target) {
  return platform::WalkTree(target, [](const platform::TreeEntry&) { return true; });
}

}  // namespace

Status extract(const Context& context, const std::string& archive, const std::string& target,
               const release::Manifest& manifest) {
  auto file = platform::OpenFile(
      archive, platform::Open::kRead | platform::Open::kNoFollow | platform::Open::kNoWait);
  if (!file) return Fail(file.error());
  auto info = platform::Stat(file->get(), archive);
  if (!info) return Fail(info.error());
  if (!info->regular) return Fail("open ZIP " + archive + ": not a regular file");
  const platform::FileRef fd = file->get();
  auto map = MapArchive([&](int64_t from, int64_t to) { return ReadRange(fd, archive, from, to); },
                        info->size, manifest);
  if (!map) return Fail(map.error());
  if (auto live = context.Err(); !live) return live;
  // On every core, each entry from its own offsets of the one open archive.
  if (auto unpacked = ForEachOnAllCores(map->entries.size(),
                                        [&](size_t i) {
                                          return UnpackEntry(context, fd, archive, map->entries[i],
                                                             target, manifest);
                                        });
      !unpacked) {
    return unpacked;
  }
  if (auto synced = SyncTree(target); !synced) return synced;
  return WalkTree(target);
}

}  // namespace talmora::archive
