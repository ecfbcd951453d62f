/*
 * Carries out file operations through POSIX and Linux calls on a borrowed descriptor, turning a
 * failed call's errno into an error that names the operation and the path. The transfer loops
 * share one shape: repeat after EINTR, advance by the count the call returned, and go on until
 * nothing is left, since one call may move fewer bytes than asked. ReadChunks, WriteAll and
 * CopyBytes move the descriptor's position, while ReadAt and ReadInto carry their own offset and
 * leave it alone.
 */
#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace talmora::platform {

namespace {

// Widened before multiplying, so the product is computed in 64 bits: 2 s and 5 ns give
// 2'000'000'005.
int64_t Nanoseconds(const timespec& time) {
  return static_cast<int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

FileInfo FileInfoOf(const struct stat& info) {
  return FileInfo{.size = static_cast<int64_t>(info.st_size),
                  .regular = S_ISREG(info.st_mode),
                  .device = static_cast<uint64_t>(info.st_dev),
                  .inode = static_cast<uint64_t>(info.st_ino),
                  .changed_ns = Nanoseconds(info.st_ctim),
                  .modified_ns = Nanoseconds(info.st_mtim)};
}

}  // namespace

Result<FileInfo> Stat(FileRef file, const std::string& path) {
  struct stat info {};
  if (::fstat(file.native(), &info) != 0) return Fail(Error::System(errno, "stat " + path));
  return FileInfoOf(info);
}

Result<FileInfo> StatName(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return Fail(Error::System(errno, "stat " + path));
  return FileInfoOf(info);
}

Status ReadChunks(FileRef file, const std::string& path,
                  const std::function<Status(std::string_view)>& sink) {
  std::vector<char> buffer(1 << 20);
  for (;;) {
    ssize_t n = ::read(file.native(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(Error::System(errno, "read " + path));
    if (n == 0) return {};
    // The view points into `buffer`, which the next read overwrites: a sink that needs the bytes
    // later must copy them.
    if (auto taken = sink({buffer.data(), static_cast<size_t>(n)}); !taken) return taken;
  }
}

Status ReadAt(FileRef file, int64_t offset, int64_t length, const std::string& path,
              const std::function<Status(std::string_view)>& sink) {
  std::vector<char> buffer(static_cast<size_t>(std::min<int64_t>(length, 1 << 20)));
  while (length > 0) {
    // Asks for no more than is still owed, so 2.5 MiB takes at least three reads, of 1 MiB, 1 MiB
    // and 512 KiB.
    ssize_t n = ::pread(file.native(), buffer.data(),
                        static_cast<size_t>(std::min<int64_t>(length, buffer.size())), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(Error::System(errno, "read " + path));
    // End of file sets no errno, so EIO is supplied for the missing bytes.
    if (n == 0) return Fail(Error::System(EIO, "read " + path));
    if (auto taken = sink({buffer.data(), static_cast<size_t>(n)}); !taken) return taken;
    length -= n;
    offset += n;
  }
  return {};
}

Status ReadInto(FileRef file, int64_t offset, std::span<uint8_t> into, const std::string& path) {
  while (!into.empty()) {
    ssize_t n = ::pread(file.native(), into.data(), into.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(Error::System(errno, "read " + path));
    if (n == 0) return Fail(Error::System(EIO, "read " + path));
    into = into.subspan(static_cast<size_t>(n));
    offset += n;
  }
  return {};
}

Status WriteAll(FileRef file, std::string_view data, const std::string& path, int64_t* written) {
  while (!data.empty()) {
    ssize_t n = ::write(file.native(), data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(Error::System(errno, "write " + path));
    // Added to, not assigned: the caller chooses the starting value, and what earlier passes wrote
    // stays counted when a later one fails.
    if (written != nullptr) *written += n;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// The position stays where it was, even when that is now past the end.
Status Truncate(FileRef file, int64_t length, const std::string& path) {
  if (::ftruncate(file.native(), length) != 0)
    return Fail(Error::System(errno, "truncate " + path));
  return {};
}

Status Seek(FileRef file, int64_t offset, const std::string& path) {
  if (::lseek(file.native(), offset, SEEK_SET) < 0)
    return Fail(Error::System(errno, "seek " + path));
  return {};
}

Status SetMode(FileRef file, Permissions mode, const std::string& path) {
  if (::fchmod(file.native(), static_cast<mode_t>(mode)) != 0)
    return Fail(Error::System(errno, "chmod " + path));
  return {};
}

Status Sync(FileRef file, const std::string& path) {
  if (::fsync(file.native()) != 0) return Fail(Error::System(errno, "sync " + path));
  return {};
}

Status SyncFileSystem(FileRef file, const std::string& path) {
  if (::syncfs(file.native()) != 0) return Fail(Error::System(errno, "sync " + path));
  return {};
}

// Starts the writes without waiting for them or flushing metadata, so durability still takes Sync.
void StartWriteback(FileRef file, int64_t offset, int64_t length) {
  ::sync_file_range(file.native(), offset, length, SYNC_FILE_RANGE_WRITE);
}

void AdviseSequential(FileRef file) { ::posix_fadvise(file.native(), 0, 0, POSIX_FADV_SEQUENTIAL); }

Status CopyBytes(FileRef from, FileRef to, int64_t length, const std::string& from_path,
                 const std::string& to_path) {
  bool in_kernel = true;
  std::vector<char> buffer;
  while (length > 0) {
    if (in_kernel) {
      // Null offsets make the kernel use and advance both descriptors' own positions, so the
      // fallback below can take over mid-copy at the right byte.
      ssize_t n = ::copy_file_range(from.native(), nullptr, to.native(), nullptr,
                                    static_cast<size_t>(std::min<int64_t>(length, 1 << 30)), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
        // Stays off for the rest of this call; `length` is untouched, as the failed attempt copied
        // nothing.
        in_kernel = false;  // another file system or kind of file: copy through memory
        continue;
      }
      if (n < 0) return Fail(Error::System(errno, "copy " + from_path + " " + to_path));
      if (n == 0) return Fail(Error::System(EIO, "read " + from_path));
      length -= n;
      continue;
    }
    // Allocated on the first pass through memory, so a copy done wholly in the kernel needs no
    // buffer.
    if (buffer.empty()) buffer.resize(1 << 20);
    ssize_t n = ::read(from.native(), buffer.data(),
                       static_cast<size_t>(std::min<int64_t>(length, buffer.size())));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(Error::System(errno, "read " + from_path));
    if (n == 0) return Fail(Error::System(EIO, "read " + from_path));
    if (auto written = WriteAll(to, {buffer.data(), static_cast<size_t>(n)}, to_path); !written) {
      return written;
    }
    length -= n;
  }
  return {};
}

Result<int64_t> FreeSpace(const std::string& path) {
  struct statvfs info {};
  if (::statvfs(path.c_str(), &info) != 0) return Fail(Error::System(errno, "statfs " + path));
  // f_bavail leaves out blocks reserved for privileged users and counts in units of f_frsize: 1000
  // blocks of 4096 give 4'096'000 bytes.
  return static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
}

}  // namespace talmora::platform
