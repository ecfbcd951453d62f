#include "update/extract.h"

#include <fcntl.h>
#include <zip.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "base/mutex.h"
#include "base/path.h"
#include "base/quote.h"
#include "base/sha256.h"
#include "platform/files.h"
#include "release/safe_path.h"
#include "update/zip_entry_kind.h"

namespace talmora::update {
namespace {

struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Zip = std::unique_ptr<zip_t, ZipCloser>;

Result<Zip> OpenZip(const std::string& path) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (archive == nullptr) {
    zip_error_t details;
    zip_error_init_with_code(&details, error);
    std::string message = "open ZIP " + path + ": " + zip_error_strerror(&details);
    zip_error_fini(&details);
    return Fail(message);
  }
  return Zip(archive);
}

struct Entry {
  zip_uint64_t index;
  std::string name;
  const release::File* file;
};

// Unpacks one file entry into `target` and checks size and digest as it goes.
Status UnpackFile(const Context& context, zip_t* archive, const Entry& entry,
                  const std::string& target, const release::Manifest& manifest) {
  const std::string destination = path::Join(target, entry.name);
  if (auto made = platform::MakeDirs(path::Dir(destination), 0700); !made) return made;
  const mode_t mode = entry.name == manifest.Entry ? 0700 : 0600;
  auto out = platform::OpenFile(destination, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
  if (!out) return Fail(out.error());
  if (auto changed = platform::SetMode(out->get(), mode, destination); !changed) return changed;
  zip_file_t* in = zip_fopen_index(archive, entry.index, 0);
  if (in == nullptr) {
    return Fail("open ZIP entry " + Quote(entry.name) + ": " + zip_strerror(archive));
  }
  Sha256 hash;
  std::vector<char> buffer(256 * 1024);
  const int64_t limit = entry.file->Size + 1;
  int64_t copied = 0;
  Status status = {};
  while (copied < limit) {
    if (auto live = context.Err(); !live) {
      status = live;
      break;
    }
    auto want = static_cast<zip_uint64_t>(std::min<int64_t>(limit - copied, buffer.size()));
    zip_int64_t n = zip_fread(in, buffer.data(), want);
    if (n < 0) {
      status = Fail("read ZIP entry " + Quote(entry.name) + ": " + zip_file_strerror(in));
      break;
    }
    if (n == 0) break;
    std::string_view block(buffer.data(), static_cast<size_t>(n));
    hash.Update(block);
    status = platform::WriteAll(out->get(), block, destination);
    if (!status) break;
    copied += n;
  }
  zip_fclose(in);
  // Start writing back now; the one flush of the whole tree at the end then finds little to do.
  if (status) platform::StartWriteback(out->get(), 0, 0);
  int close_error = out->Close();
  if (!status) return status;
  if (close_error != 0) return Fail(Error::System(close_error, "close " + destination));
  if (copied != entry.file->Size || hash.FinishHex() != entry.file->SHA256) {
    return Fail("installed file verification failed: " + entry.name);
  }
  return {};
}

// The central directory alone: the file entries with their names, kinds and declared sizes, in
// archive order, each a file of the manifest, none twice. Directories are only checked.
Result<std::vector<Entry>> ListFiles(const Context& context, zip_t* archive,
                                     const release::Manifest& manifest) {
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  if (count > kMaxZipEntries) return Fail("too many ZIP entries");
  std::vector<Entry> files;
  std::set<std::string> seen;
  for (zip_int64_t i = 0; i < count; ++i) {
    if (auto live = context.Err(); !live) return Fail(live.error());
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, ZIP_FL_ENC_RAW, &stat) != 0 ||
        !(stat.valid & ZIP_STAT_NAME) || !(stat.valid & ZIP_STAT_SIZE)) {
      return Fail(std::string("read ZIP directory: ") + zip_strerror(archive));
    }
    std::string name = stat.name;
    zip_uint8_t creator = 0;
    zip_uint32_t attributes = 0;
    zip_file_get_external_attributes(archive, index, 0, &creator, &attributes);
    const ZipEntryKind kind = KindOfZipEntry(name, creator, attributes);
    if (kind.directory) {
      std::string bare = name.ends_with('/') ? name.substr(0, name.size() - 1) : name;
      if (!release::SafePath(bare)) return Fail("unsafe ZIP directory");
      continue;
    }
    auto listed = manifest.Files.find(name);
    if (listed == manifest.Files.end() || seen.contains(name) || kind.special ||
        static_cast<int64_t>(stat.size) != listed->second.Size) {
      return Fail("ZIP differs from signed manifest: " + Quote(name));
    }
    seen.insert(name);
    files.push_back({index, std::move(name), &listed->second});
  }
  return files;
}

// The contents, on every core, each worker with its own handle on the archive; the first
// failure stops them all.
Status UnpackAll(const Context& context, const std::string& archive_path, zip_t* archive,
                 const std::vector<Entry>& files, const std::string& target,
                 const release::Manifest& manifest) {
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
  struct {
    Mutex mutex;
    std::optional<Error> first GUARDED_BY(mutex);
  } failure;
  auto work = [&](zip_t* handle) {
    while (!stop) {
      size_t i = next++;
      if (i >= files.size()) return;
      if (auto unpacked = UnpackFile(context, handle, files[i], target, manifest); !unpacked) {
        MutexLock lock(failure.mutex);
        if (!failure.first) failure.first = unpacked.error();
        stop = true;
      }
    }
  };
  const unsigned workers = std::max(1u, std::min<unsigned>(std::thread::hardware_concurrency(),
                                                           static_cast<unsigned>(files.size())));
  std::vector<Zip> handles;
  for (unsigned i = 1; i < workers; ++i) {
    auto handle = OpenZip(archive_path);
    if (!handle) return Fail(handle.error());
    handles.push_back(std::move(*handle));
  }
  {
    std::vector<std::jthread> threads;
    for (auto& handle : handles) threads.emplace_back(work, handle.get());
    work(archive);
  }
  {
    MutexLock lock(failure.mutex);
    if (failure.first) return Fail(*failure.first);
  }
  return {};
}

// One flush for the whole tree: every file is durable before the build can become current.
Status SyncTree(const std::string& target) {
  auto directory = platform::OpenFile(target, O_RDONLY | O_DIRECTORY);
  if (!directory) return Fail(directory.error());
  return platform::SyncFileSystem(directory->get(), target);
}

// The unpacked tree is read back once, whole: a tree that cannot be walked (a folder gone or
// unreadable under us) is no build to make current. Only the walk's first error counts.
Status WalkTree(const std::string& target) {
  std::error_code walk_error;
  for (auto it = std::filesystem::recursive_directory_iterator(target, walk_error);
       !walk_error && it != std::filesystem::recursive_directory_iterator();
       it.increment(walk_error)) {
  }
  if (walk_error) return Fail(Error::System(walk_error.value(), "walk " + target));
  return {};
}

}  // namespace

Status extract(const Context& context, const std::string& archive_path, const std::string& target,
               const release::Manifest& manifest) {
  auto archive = OpenZip(archive_path);
  if (!archive) return Fail(archive.error());
  auto files = ListFiles(context, archive->get(), manifest);
  if (!files) return Fail(files.error());
  if (auto unpacked = UnpackAll(context, archive_path, archive->get(), *files, target, manifest);
      !unpacked) {
    return unpacked;
  }
  // Each file listed is a distinct file of the manifest.
  if (files->size() != manifest.Files.size()) return Fail("ZIP is missing signed files");
  if (auto synced = SyncTree(target); !synced) return synced;
  return WalkTree(target);
}

}  // namespace talmora::update
