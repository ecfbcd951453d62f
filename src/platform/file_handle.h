// An open file as the rest of the program sees it: FileHandle owns one and closes it on every
// way out, FileRef borrows one for a call. What the system calls it (a descriptor, a handle) is
// the platform layer's business; nothing outside it looks at native(). Not shared between
// threads.
#pragma once

#include <string>
#include <utility>

#include "base/error.h"

namespace talmora::platform {

#if defined(_WIN32)
using NativeFile = void*;  // a HANDLE; null when there is none
inline constexpr NativeFile kNoNativeFile = nullptr;
#else
using NativeFile = int;  // a file descriptor
inline constexpr NativeFile kNoNativeFile = -1;
#endif

// Borrowed: the owner keeps the file open while the reference is used.
class FileRef {
 public:
  constexpr FileRef() = default;
  constexpr explicit FileRef(NativeFile native) : native_(native) {}

  constexpr NativeFile native() const { return native_; }
  constexpr bool valid() const { return native_ != kNoNativeFile; }

 private:
  NativeFile native_ = kNoNativeFile;
};

class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(NativeFile native) : native_(native) {}
  ~FileHandle() { Reset(); }
  FileHandle(FileHandle&& other) noexcept : native_(std::exchange(other.native_, kNoNativeFile)) {}
  FileHandle& operator=(FileHandle&& other) noexcept {
    if (this != &other) {
      Reset();
      native_ = std::exchange(other.native_, kNoNativeFile);
    }
    return *this;
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  FileRef get() const { return FileRef(native_); }
  NativeFile native() const { return native_; }
  bool valid() const { return native_ != kNoNativeFile; }
  // Closes now. A failed close can lose written data, so it is an error naming `path` ("close
  // PATH: ..."); the handle is closed either way.
  Status Close(const std::string& path);
  // Closes now, for a file whose content no longer matters.
  void Reset();

 private:
  NativeFile native_ = kNoNativeFile;
};

}  // namespace talmora::platform
