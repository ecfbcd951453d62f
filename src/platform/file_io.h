// Operations on an open file. Every error names the operation and `path`, the name
// the file was opened by ("read /x/a.zip: input/output error"). Interrupted system calls are
// retried. Safe from several threads on different files; one open file is one task's.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/file_handle.h"
#include "platform/file_mode.h"

namespace talmora::platform {

struct FileInfo {
  int64_t size = 0;
  bool regular = false;  // not a directory, link, device, FIFO or socket
  // Which file it is and when anyone last changed it (a write, a rename, a mode): equal
  // infos taken at two moments mean nobody wrote to the file or replaced it in between.
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t changed_ns = 0;
  // When its content last changed, as its writer may set it; for file systems whose change time
  // is coarse.
  int64_t modified_ns = 0;

  bool operator==(const FileInfo&) const = default;
};

Result<FileInfo> Stat(FileRef file, const std::string& path);
// The same for the name `path` itself: a final link is not followed (and is not `regular`).
Result<FileInfo> StatName(const std::string& path);

// Reads `file` from its position to its end in blocks of up to 1 MiB, handing each to `sink`; an
// error from `sink` stops the reading and is returned.
Status ReadChunks(FileRef file, const std::string& path,
                  const std::function<Status(std::string_view)>& sink);

// Reads exactly `length` bytes from `offset` on, without moving the position; a file that ends
// sooner is an input/output error.
Status ReadAt(FileRef file, int64_t offset, int64_t length, const std::string& path,
              const std::function<Status(std::string_view)>& sink);

// Reads exactly `into.size()` bytes from `offset` on into `into`, without moving the position and
// without a buffer between: for large reads into memory that is their final place.
Status ReadInto(FileRef file, int64_t offset, std::span<uint8_t> into, const std::string& path);

// Writes all of `data` at the position. `written`, when given, receives the count that reached
// the file, also when the write fails part-way.
Status WriteAll(FileRef file, std::string_view data, const std::string& path,
                int64_t* written = nullptr);

Status Truncate(FileRef file, int64_t length, const std::string& path);
Status Seek(FileRef file, int64_t offset, const std::string& path);
Status SetMode(FileRef file, Permissions mode, const std::string& path);

// Makes the file's content durable.
Status Sync(FileRef file, const std::string& path);
// Makes everything written on the file system that holds `file` durable: one flush for a tree of
// freshly written files.
Status SyncFileSystem(FileRef file, const std::string& path);

// Hints, never errors: start writing back `length` bytes from `offset` (0 and 0: the whole file)
// without waiting, and expect reading from start to end.
void StartWriteback(FileRef file, int64_t offset, int64_t length);
void AdviseSequential(FileRef file);

// Copies `length` bytes from the position of `from` to the position of `to` inside the kernel
// (copy_file_range, which shares the blocks where the file system can), or by reading and
// writing where it cannot. A source that ends sooner is an input/output error.
Status CopyBytes(FileRef from, FileRef to, int64_t length, const std::string& from_path,
                 const std::string& to_path);

// Bytes an unprivileged writer may still use on the file system that holds `path`.
Result<int64_t> FreeSpace(const std::string& path);

}  // namespace talmora::platform
