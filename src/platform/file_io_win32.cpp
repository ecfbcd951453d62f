#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/file_io.h"
#include "platform/win32_edge.h"

namespace talmora::platform {
namespace {

// FILETIME-like counts of 100 ns since 1601; only their differences and equality matter.
int64_t Nanoseconds(LARGE_INTEGER time) { return time.QuadPart * 100; }

Result<FileInfo> InfoOf(HANDLE file, const std::string& path) {
  FILE_BASIC_INFO basic{};
  FILE_STANDARD_INFO standard{};
  BY_HANDLE_FILE_INFORMATION identity{};
  if (!::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) ||
      !::GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) ||
      !::GetFileInformationByHandle(file, &identity)) {
    return Fail(win32::LastError("stat " + path));
  }
  const bool link =
      (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && win32::IsLink(file);
  return FileInfo{.size = standard.EndOfFile.QuadPart,
                  .regular = !standard.Directory && !link && ::GetFileType(file) == FILE_TYPE_DISK,
                  .device = identity.dwVolumeSerialNumber,
                  .inode = (uint64_t{identity.nFileIndexHigh} << 32) | identity.nFileIndexLow,
                  .changed_ns = Nanoseconds(basic.ChangeTime),
                  .modified_ns = Nanoseconds(basic.LastWriteTime)};
}

int64_t Position(HANDLE file) {
  LARGE_INTEGER at{};
  LARGE_INTEGER zero{};
  return ::SetFilePointerEx(file, zero, &at, FILE_CURRENT) ? at.QuadPart : -1;
}

// Reads at most `length` bytes from `offset`, leaving the position where it was (a read at an
// offset moves it on a synchronous handle): 0 at the file's end, -1 with the system's error.
int64_t ReadFrom(HANDLE file, int64_t offset, void* into, size_t length) {
  const int64_t position = Position(file);
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD n = 0;
  const BOOL read =
      ::ReadFile(file, into, static_cast<DWORD>(std::min<size_t>(length, 1 << 30)), &n, &at);
  const DWORD error = ::GetLastError();
  if (position >= 0) {
    LARGE_INTEGER back{};
    back.QuadPart = position;
    ::SetFilePointerEx(file, back, nullptr, FILE_BEGIN);
  }
  if (!read) {
    if (error == ERROR_HANDLE_EOF) return 0;
    ::SetLastError(error);
    return -1;
  }
  return n;
}

}  // namespace

Result<FileInfo> Stat(FileRef file, const std::string& path) { return InfoOf(file.native(), path); }

Result<FileInfo> StatName(const std::string& path) {
  auto name = win32::LongPath(path);
  if (!name) return Fail(Error::System(EINVAL, "stat " + path));
  // No access to the content, so no share mode of another handle stands in the way.
  HANDLE file = ::CreateFileW(
      name->c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Fail(win32::LastError("stat " + path));
  FileHandle owned(file);
  return InfoOf(file, path);
}

Status ReadChunks(FileRef file, const std::string& path,
                  const std::function<Status(std::string_view)>& sink) {
  std::vector<char> buffer(1 << 20);
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(file.native(), buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr)) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return {};
      return Fail(win32::SystemError(error, "read " + path));
    }
    if (n == 0) return {};
    if (auto taken = sink({buffer.data(), n}); !taken) return taken;
  }
}

Status ReadAt(FileRef file, int64_t offset, int64_t length, const std::string& path,
              const std::function<Status(std::string_view)>& sink) {
  std::vector<char> buffer(static_cast<size_t>(std::min<int64_t>(length, 1 << 20)));
  while (length > 0) {
    const int64_t n = ReadFrom(file.native(), offset, buffer.data(),
                               static_cast<size_t>(std::min<int64_t>(length, buffer.size())));
    if (n < 0) return Fail(win32::LastError("read " + path));
    if (n == 0) return Fail(Error::System(EIO, "read " + path));
    if (auto taken = sink({buffer.data(), static_cast<size_t>(n)}); !taken) return taken;
    length -= n;
    offset += n;
  }
  return {};
}

Status ReadInto(FileRef file, int64_t offset, std::span<uint8_t> into, const std::string& path) {
  while (!into.empty()) {
    const int64_t n = ReadFrom(file.native(), offset, into.data(), into.size());
    if (n < 0) return Fail(win32::LastError("read " + path));
    if (n == 0) return Fail(Error::System(EIO, "read " + path));
    into = into.subspan(static_cast<size_t>(n));
    offset += n;
  }
  return {};
}

Status WriteAll(FileRef file, std::string_view data, const std::string& path, int64_t* written) {
  while (!data.empty()) {
    DWORD n = 0;
    const auto want = static_cast<DWORD>(std::min<size_t>(data.size(), 1 << 30));
    if (!::WriteFile(file.native(), data.data(), want, &n, nullptr)) {
      return Fail(win32::LastError("write " + path));
    }
    if (written != nullptr) *written += n;
    data.remove_prefix(n);
  }
  return {};
}

Status Truncate(FileRef file, int64_t length, const std::string& path) {
  // Sets the end without moving the position, as ftruncate does.
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = length;
  if (::SetFileInformationByHandle(file.native(), FileEndOfFileInfo, &end, sizeof end)) return {};
  if (::GetLastError() != ERROR_ACCESS_DENIED) return Fail(win32::LastError("truncate " + path));
  // A handle that only appends may not set the end (that takes FILE_WRITE_DATA, which would
  // let its writes land anywhere); a second handle, for just that.
  HANDLE writer = ::ReOpenFile(file.native(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
  if (writer == INVALID_HANDLE_VALUE) return Fail(win32::LastError("truncate " + path));
  FileHandle owned(writer);
  if (!::SetFileInformationByHandle(writer, FileEndOfFileInfo, &end, sizeof end)) {
    return Fail(win32::LastError("truncate " + path));
  }
  return {};
}

Status Seek(FileRef file, int64_t offset, const std::string& path) {
  LARGE_INTEGER to{};
  to.QuadPart = offset;
  if (!::SetFilePointerEx(file.native(), to, nullptr, FILE_BEGIN)) {
    return Fail(win32::LastError("seek " + path));
  }
  return {};
}

Status SetMode(FileRef file, Permissions mode, const std::string& path) {
  // Only the owner's write bit means something here: without it the file is read-only.
  FILE_BASIC_INFO basic{};
  if (!::GetFileInformationByHandleEx(file.native(), FileBasicInfo, &basic, sizeof basic)) {
    return Fail(win32::LastError("chmod " + path));
  }
  const bool read_only = (mode & 0200) == 0;
  DWORD attributes = basic.FileAttributes;
  if (read_only) {
    attributes |= FILE_ATTRIBUTE_READONLY;
  } else {
    attributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  }
  if (attributes == basic.FileAttributes) return {};
  if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
  FILE_BASIC_INFO change{};  // zero times: left as they are
  change.FileAttributes = attributes;
  if (::SetFileInformationByHandle(file.native(), FileBasicInfo, &change, sizeof change)) return {};
  // A handle opened for reading only may not change attributes; a second one, for just that.
  HANDLE writer = ::ReOpenFile(file.native(), FILE_WRITE_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
  if (writer == INVALID_HANDLE_VALUE) return Fail(win32::LastError("chmod " + path));
  FileHandle owned(writer);
  if (!::SetFileInformationByHandle(writer, FileBasicInfo, &change, sizeof change)) {
    return Fail(win32::LastError("chmod " + path));
  }
  return {};
}

Status Sync(FileRef file, const std::string& path) {
  // A folder's entries are made durable by the moves that change them (MOVEFILE_WRITE_THROUGH);
  // the system refuses to flush a folder handle.
  FILE_STANDARD_INFO standard{};
  if (::GetFileInformationByHandleEx(file.native(), FileStandardInfo, &standard, sizeof standard) &&
      standard.Directory) {
    return {};
  }
  if (::FlushFileBuffers(file.native())) return {};
  if (::GetLastError() != ERROR_ACCESS_DENIED) return Fail(win32::LastError("sync " + path));
  // The system flushes only through a handle that may write, where fsync takes any descriptor:
  // a file opened to be read (a downloaded archive made durable while it is unpacked) is
  // flushed through a second handle, for just that.
  HANDLE writer = ::ReOpenFile(file.native(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
  if (writer == INVALID_HANDLE_VALUE) return Fail(win32::LastError("sync " + path));
  FileHandle owned(writer);
  if (!::FlushFileBuffers(writer)) return Fail(win32::LastError("sync " + path));
  return {};
}

namespace {

// Flushes every file below the folder `folder` (a long path), one at a time: the system has no
// flush of a whole volume that a user may call.
Status SyncTree(const std::wstring& folder, const std::string& shown) {
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return Fail(win32::LastError("sync " + shown));
  Status result;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring full = folder + L"\\" + name;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
        win32::IsLinkTag(found.dwReserved0)) {
      continue;  // not ours to flush, nor to follow
    }
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      if (auto synced = SyncTree(full, shown); !synced && result) result = synced;
      continue;
    }
    HANDLE file = ::CreateFileW(full.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    // A read-only file was written and flushed before it was sealed.
    if (file == INVALID_HANDLE_VALUE) continue;
    if (!::FlushFileBuffers(file) && result) result = Fail(win32::LastError("sync " + shown));
    ::CloseHandle(file);
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return result;
}

Result<std::wstring> FinalPath(HANDLE file, const std::string& shown) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()), 0);
    if (length == 0) return Fail(win32::LastError("sync " + shown));
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(length + 1);
  }
}

}  // namespace

Status SyncFileSystem(FileRef file, const std::string& path) {
  FILE_STANDARD_INFO standard{};
  if (!::GetFileInformationByHandleEx(file.native(), FileStandardInfo, &standard,
                                      sizeof standard)) {
    return Fail(win32::LastError("sync " + path));
  }
  if (!standard.Directory) return Sync(file, path);
  auto folder = FinalPath(file.native(), path);
  if (!folder) return Fail(folder.error());
  return SyncTree(*folder, path);
}

// Hints with no Windows counterpart on an open handle: the cache manager writes back and reads
// ahead by itself.
void StartWriteback(FileRef, int64_t, int64_t) {}
void AdviseSequential(FileRef) {}

Status CopyBytes(FileRef from, FileRef to, int64_t length, const std::string& from_path,
                 const std::string& to_path) {
  std::vector<char> buffer(static_cast<size_t>(std::min<int64_t>(length, 1 << 20)));
  while (length > 0) {
    DWORD n = 0;
    const auto want = static_cast<DWORD>(std::min<int64_t>(length, buffer.size()));
    if (!::ReadFile(from.native(), buffer.data(), want, &n, nullptr)) {
      if (::GetLastError() != ERROR_HANDLE_EOF) return Fail(win32::LastError("read " + from_path));
      n = 0;
    }
    if (n == 0) return Fail(Error::System(EIO, "read " + from_path));
    if (auto written = WriteAll(to, {buffer.data(), n}, to_path); !written) return written;
    length -= n;
  }
  return {};
}

Result<int64_t> FreeSpace(const std::string& path) {
  auto name = win32::LongPath(path);
  if (!name) return Fail(Error::System(EINVAL, "statfs " + path));
  // What this user may still use, quotas included (the first of the three counts).
  ULARGE_INTEGER available{};
  if (!::GetDiskFreeSpaceExW((*name + L"\\").c_str(), &available, nullptr, nullptr)) {
    return Fail(win32::LastError("statfs " + path));
  }
  return static_cast<int64_t>(available.QuadPart);
}

}  // namespace talmora::platform
