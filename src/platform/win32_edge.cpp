/*
 * Converts text, paths and error codes between the program's forms and those of Win32. Wide and
 * Narrow do the text conversion that the other functions build on: NativePath adds the backslashes
 * to Wide's result, LongPath adds the prefix to NativePath's, and PortablePath goes the other way
 * through Narrow. SystemError maps codes to errno values first and asks the system for a text only
 * when none fits.
 */
#include "platform/win32_edge.h"

#include <cctype>
#include <cerrno>
#include <vector>

namespace talmora::platform::win32 {

std::optional<std::wstring> Wide(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  // The system call reports a zero length as an error, so empty text is answered here.
  if (text.empty()) return std::wstring();
  // The first call only measures: "é" is two bytes in and one unit out. With the size given, no
  // terminator is counted.
  const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                           static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring wide(static_cast<size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        wide.data(), length);
  return wide;
}

std::string Narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
  // A failed conversion gives empty text, which the caller cannot tell from empty input.
  if (length <= 0) return {};
  std::string narrow(static_cast<size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(),
                        length, nullptr, nullptr);
  return narrow;
}

std::optional<std::wstring> NativePath(std::string_view path) {
  auto wide = Wide(path);
  if (!wide) return std::nullopt;
  for (auto& c : *wide) {
    if (c == L'/') c = L'\\';
  }
  return wide;
}

std::string PortablePath(std::wstring_view path) {
  // Tested before the shorter prefix, which it also begins with. "\\?\UNC\server\share" loses
  // eight characters and becomes "//server/share".
  if (path.starts_with(LR"(\\?\UNC\)")) {
    path.remove_prefix(8);
    return "//" + PortablePath(path);
  }
  if (path.starts_with(LR"(\\?\)")) path.remove_prefix(4);
  std::string portable = Narrow(path);
  for (auto& c : portable) {
    if (c == '\\') c = '/';
  }
  return portable;
}

std::optional<std::wstring> LongPath(std::string_view path) {
  auto native = NativePath(path);
  // A refused path and an empty one both go back as they are; an empty one is not turned into the
  // working folder.
  if (!native || native->empty()) return native;
  if (native->starts_with(LR"(\\?\)")) return native;
  // GetFullPathNameW resolves "." and ".." and the working folder, which the prefix turns off.
  std::vector<wchar_t> full(native->size() + MAX_PATH + 1);
  for (;;) {
    const DWORD length =
        ::GetFullPathNameW(native->c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    // When the system cannot resolve the path, it is returned without the prefix instead of as a
    // failure.
    if (length == 0) return native;
    // On success the length leaves out the terminator and so is below the buffer's size; otherwise
    // it is the size needed, and the loop tries again with more room.
    if (length < full.size()) {
      std::wstring absolute(full.data(), length);
      // Tested before the network form, since a device path begins with two backslashes too. Of
      // the rest, "\\server\share" becomes "\\?\UNC\server\share" and "C:\a" becomes "\\?\C:\a".
      if (absolute.starts_with(LR"(\\.\)")) return absolute;  // a device the user named
      if (absolute.starts_with(LR"(\\)")) return LR"(\\?\UNC\)" + absolute.substr(2);
      return LR"(\\?\)" + absolute;
    }
    full.resize(length + 1);
  }
}

// Several codes can share one errno value, so callers that compare system_code need not know which
// one Windows chose.
Error SystemError(DWORD code, std::string_view operation) {
  int error = 0;
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: error = ENOENT; break;
    case ERROR_ACCESS_DENIED:
    case ERROR_CURRENT_DIRECTORY: error = EACCES; break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: error = EEXIST; break;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY: error = EBUSY; break;
    case ERROR_DIRECTORY: error = ENOTDIR; break;
    case ERROR_DIR_NOT_EMPTY: error = ENOTEMPTY; break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: error = ENOSPC; break;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
    case ERROR_BAD_PATHNAME:
    case ERROR_NEGATIVE_SEEK: error = EINVAL; break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: error = ENOMEM; break;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: error = EPIPE; break;
    case ERROR_BAD_EXE_FORMAT:
    case ERROR_EXE_MACHINE_TYPE_MISMATCH: error = ENOEXEC; break;
    case ERROR_TOO_MANY_OPEN_FILES: error = EMFILE; break;
    case ERROR_NOT_SAME_DEVICE: error = EXDEV; break;
    case ERROR_FILENAME_EXCED_RANGE: error = ENAMETOOLONG; break;
    case ERROR_CANT_RESOLVE_FILENAME: error = ELOOP; break;
    case ERROR_WRITE_PROTECT: error = EROFS; break;
    case ERROR_HANDLE_EOF:
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT: error = EIO; break;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION: error = ENOSYS; break;
    default: break;
  }
  if (error != 0) return Error::System(error, operation);
  wchar_t* text = nullptr;
  // The system allocates the buffer and stores its address in `text`, which is why LocalFree
  // follows. Inserts are ignored because no arguments are passed to fill them.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
      reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = length > 0 ? Narrow({text, length}) : std::string();
  if (text != nullptr) ::LocalFree(text);
  // The system's texts are sentences with a full stop and a line break; ours are not.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  // Also ensures that there is a first character to lower on the next line.
  if (message.empty()) message = "system error " + std::to_string(code);
  message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
  return Error(operation.empty() ? message : std::string(operation) + ": " + message);
}

bool IsLinkTag(DWORD reparse_tag) { return IsReparseTagNameSurrogate(reparse_tag); }

// A failed query counts as no link. The tag means something only when the reparse attribute is
// set, so that is tested first.
bool IsLink(HANDLE file) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!::GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag)) return false;
  return (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsLinkTag(tag.ReparseTag);
}

}  // namespace talmora::platform::win32
