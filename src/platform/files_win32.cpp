#include <aclapi.h>
#include <windows.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "platform/file_io.h"
#include "platform/files.h"
#include "platform/win32_edge.h"

namespace talmora::platform {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

Error NotRegularHere(const std::string& path) {
  return Error::Wrap("open " + path + ": " + kNotRegular.message(), kNotRegular);
}

Error LinkRefused(const std::string& operation, const std::string& path) {
  return Error::Wrap(operation + " " + path + ": " + kLinkRefused.message(), kLinkRefused);
}

// The attributes of the name itself (a link is not followed); nothing when it is absent.
std::optional<DWORD> AttributesOf(const std::wstring& name) {
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return attributes;
}

// Whether the name itself is a link to another name (a symbolic link or a junction).
bool NameIsLink(const std::wstring& name) {
  auto attributes = AttributesOf(name);
  if (!attributes || (*attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
  HANDLE file = ::CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool link = win32::IsLink(file);
  ::CloseHandle(file);
  return link;
}

// A folder on the way held open without FILE_SHARE_DELETE: while it is held, neither it nor a
// folder above it can be renamed or removed, so the path keeps leading where it led when checked.
Result<FileHandle> HoldFolder(const std::wstring& name, const std::string& shown, bool follow) {
  HANDLE folder = ::CreateFileW(
      name.c_str(), FILE_READ_ATTRIBUTES | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT),
      nullptr);
  if (folder == INVALID_HANDLE_VALUE) return Fail(win32::LastError("open " + shown));
  FileHandle held(folder);
  if (!follow && win32::IsLink(folder)) {
    return Fail(Error::Wrap("open " + shown + ": is a symbolic link", kLinkRefused));
  }
  FILE_STANDARD_INFO standard{};
  if (!::GetFileInformationByHandleEx(folder, FileStandardInfo, &standard, sizeof standard)) {
    return Fail(win32::LastError("open " + shown));
  }
  if (!standard.Directory) return Fail(Error::System(ENOTDIR, "open " + shown));
  return held;
}

// The folder part of a path with either separator; empty when there is none above it.
std::string ParentOf(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && (trimmed.ends_with('/') || trimmed.ends_with('\\'))) {
    trimmed.pop_back();
  }
  const size_t slash = trimmed.find_last_of("/\\");
  if (slash == std::string::npos) return {};
  std::string parent = trimmed.substr(0, slash);
  // "C:" alone names the drive's working folder: the root is "C:\".
  if (parent.size() == 2 && parent[1] == ':') parent += '\\';
  return parent;
}

}  // namespace

Result<FileHandle> OpenFile(const std::string& path, Open how, Permissions mode) {
  auto name = win32::LongPath(path);
  if (path.empty()) return Fail(Error::System(ENOENT, "open " + path));
  if (!name) return Fail(Error::System(EINVAL, "open " + path));
  const bool writes =
      Has(how, Open::kWrite) || Has(how, Open::kCreate) || Has(how, Open::kTruncate);
  const bool no_follow = writes || Has(how, Open::kNoFollow);

  DWORD access = FILE_READ_ATTRIBUTES | SYNCHRONIZE;
  if (Has(how, Open::kRead)) access |= GENERIC_READ;
  if (Has(how, Open::kWrite)) {
    // Appending: every write goes to the end, whoever else appends meanwhile.
    access |= Has(how, Open::kAppend) ? FILE_APPEND_DATA | FILE_WRITE_ATTRIBUTES : GENERIC_WRITE;
  }
  // Nobody writes, renames or removes the file while this handle is open.
  const DWORD share = Has(how, Open::kNoOtherWriters) ? FILE_SHARE_READ : kShareAll;
  DWORD disposition = OPEN_EXISTING;
  if (Has(how, Open::kNew)) {
    disposition = CREATE_NEW;
  } else if (Has(how, Open::kCreate)) {
    disposition = OPEN_ALWAYS;
  }
  // The permission rule: without the owner's write bit a new file is read-only (this handle
  // still writes it).
  const DWORD created = disposition != OPEN_EXISTING && (mode & 0200) == 0 ? FILE_ATTRIBUTE_READONLY
                                                                           : FILE_ATTRIBUTE_NORMAL;
  const DWORD flags =
      created | FILE_FLAG_BACKUP_SEMANTICS | (no_follow ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  HANDLE opened = ::CreateFileW(name->c_str(), access, share, nullptr, disposition, flags, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return Fail(win32::LastError("open " + path));
  FileHandle file(opened);
  // Opened as the link itself, a link is refused before anything is written or emptied.
  if (no_follow && win32::IsLink(opened)) return Fail(LinkRefused("open", path));
  if (::GetFileType(opened) != FILE_TYPE_DISK) return Fail(NotRegularHere(path));
  if (Has(how, Open::kDirectory)) {
    FILE_STANDARD_INFO standard{};
    if (!::GetFileInformationByHandleEx(opened, FileStandardInfo, &standard, sizeof standard)) {
      return Fail(win32::LastError("open " + path));
    }
    if (!standard.Directory) return Fail(Error::System(ENOTDIR, "open " + path));
  }
  // Emptied only now, once it is known to be no link: the disposition would empty a link's target.
  if (Has(how, Open::kTruncate)) {
    if (auto emptied = Truncate(file.get(), 0, path); !emptied) return Fail(emptied.error());
  }
  return file;
}

Result<FileHandle> OpenBeneath(const std::string& root, const std::string& path, Open how) {
  const std::string prefix = root.ends_with('/') || root.ends_with('\\') ? root : root + "/";
  if (path.size() <= prefix.size() || !path.starts_with(prefix) ||
      path.find('\0') != std::string::npos) {
    return Fail(Error::System(EINVAL, "open " + path));
  }
  std::vector<std::string> components;
  for (size_t start = prefix.size(); start <= path.size();) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    components.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  auto root_name = win32::LongPath(root);
  if (!root_name) return Fail(Error::System(EINVAL, "open " + root));
  std::vector<FileHandle> held;
  auto top = HoldFolder(*root_name, root, /*follow=*/true);
  if (!top) return Fail(top.error());
  held.push_back(std::move(*top));
  std::wstring name = *root_name;
  std::string reached = prefix;
  for (size_t i = 0; i < components.size(); ++i) {
    const std::string& component = components[i];
    reached += (i == 0 ? "" : "/") + component;
    // A backslash would be a separator, a colon a second stream of the file.
    if (component.empty() || component == "." || component == ".." ||
        component.find_first_of("\\:") != std::string::npos) {
      return Fail(Error::System(EINVAL, "open " + path));
    }
    auto wide = win32::Wide(component);
    if (!wide) return Fail(Error::System(EINVAL, "open " + path));
    name += L"\\" + *wide;
    if (i + 1 == components.size()) break;
    auto folder = HoldFolder(name, reached, /*follow=*/false);
    if (!folder) return Fail(folder.error());
    held.push_back(std::move(*folder));
  }
  auto file = OpenFile(win32::Narrow(name), how | Open::kNoFollow);
  if (!file) {
    if (Is(file.error(), kLinkRefused)) {
      return Fail(Error::Wrap("open " + reached + ": is a symbolic link", kLinkRefused));
    }
    if (const int code = file.error().system_code(); code != 0) {
      return Fail(Error::System(code, "open " + reached));
    }
    return Fail(file.error());
  }
  return file;
}

bool IsSymlink(const std::string& path) {
  auto name = win32::LongPath(path);
  return name && NameIsLink(*name);
}

bool Exists(const std::string& path) {
  auto name = win32::LongPath(path);
  return name && AttributesOf(*name).has_value();
}

Status RenameFile(const std::string& from, const std::string& to) {
  auto source = win32::LongPath(from);
  auto target = win32::LongPath(to);
  if (!source || !target) return Fail(Error::System(EINVAL, "rename " + from + " to " + to));
  if (!::MoveFileExW(source->c_str(), target->c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return Fail(win32::LastError("rename " + from + " to " + to));
  }
  return {};
}

Status RemoveFile(const std::string& path) {
  auto name = win32::LongPath(path);
  if (!name) return Fail(Error::System(EINVAL, "remove " + path));
  auto attributes = AttributesOf(*name);
  if (!attributes) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
    return Fail(win32::SystemError(error, "remove " + path));
  }
  // A link to a folder is removed as a folder entry; the folder it names stays.
  if ((*attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    if (!NameIsLink(*name)) return Fail(Error::System(EISDIR, "remove " + path));
    if (!::RemoveDirectoryW(name->c_str())) return Fail(win32::LastError("remove " + path));
    return {};
  }
  // The read-only attribute guards the content, not the name: a removal ignores it, as on Linux.
  if ((*attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    ::SetFileAttributesW(name->c_str(), *attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  }
  if (!::DeleteFileW(name->c_str())) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
    return Fail(win32::SystemError(error, "remove " + path));
  }
  return {};
}

// Folders take no permission bits here: a new folder inherits its parent's access list, which
// under the user's own profile admits that user (and the system) only.
Status MakeDirs(const std::string& path, Permissions mode) {
  auto name = win32::LongPath(path);
  if (!name) return Fail(Error::System(EINVAL, "mkdir " + path));
  if (auto attributes = AttributesOf(*name)) {
    if ((*attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {};
    return Fail(Error::System(ENOTDIR, "mkdir " + path));
  }
  const std::string parent = ParentOf(path);
  if (!parent.empty() && parent != path) {
    if (auto made = MakeDirs(parent, mode); !made) return made;
  }
  if (!::CreateDirectoryW(name->c_str(), nullptr)) {
    const DWORD error = ::GetLastError();
    // Someone else may have created it in between; that is as good.
    if (auto attributes = AttributesOf(*name);
        attributes && (*attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return {};
    }
    return Fail(win32::SystemError(error, "mkdir " + path));
  }
  return {};
}

Result<bool> MakeNewDir(const std::string& path, Permissions) {
  auto name = win32::LongPath(path);
  if (!name) return Fail(Error::System(EINVAL, "mkdir " + path));
  if (::CreateDirectoryW(name->c_str(), nullptr)) return true;
  const DWORD error = ::GetLastError();
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return false;
  return Fail(win32::SystemError(error, "mkdir " + path));
}

Status MakeOwnDir(const std::string& path, Permissions) {
  auto name = win32::LongPath(path);
  if (!name) return Fail(Error::System(EINVAL, "mkdir " + path));
  if (::CreateDirectoryW(name->c_str(), nullptr)) return {};
  const DWORD error = ::GetLastError();
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
    if (NameIsLink(*name)) return Fail(LinkRefused("mkdir", path));
    if (auto attributes = AttributesOf(*name);
        attributes && (*attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return {};
    }
    return Fail(Error::System(ENOTDIR, "mkdir " + path));
  }
  return Fail(win32::SystemError(error, "mkdir " + path));
}

namespace {

struct LocalFreer {
  void operator()(void* memory) const { ::LocalFree(memory); }
};

// The accounts that may change what the user owns anyway: the user, the system, the
// administrators, and the owner placeholder of inherited entries.
bool TrustedAccount(PSID sid, PSID user) {
  if (::EqualSid(sid, user)) return true;
  for (const WELL_KNOWN_SID_TYPE known :
       {WinLocalSystemSid, WinBuiltinAdministratorsSid, WinCreatorOwnerSid}) {
    if (::IsWellKnownSid(sid, known)) return true;
  }
  return false;
}

}  // namespace

Result<bool> OthersCanChange(const std::string& path) {
  auto name = win32::LongPath(path);
  if (!name) return Fail(Error::System(EINVAL, "stat " + path));
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return Fail(win32::LastError("stat " + path));
  }
  std::vector<uint8_t> user_buffer(256);
  DWORD needed = 0;
  const BOOL got = ::GetTokenInformation(token, TokenUser, user_buffer.data(),
                                         static_cast<DWORD>(user_buffer.size()), &needed);
  ::CloseHandle(token);
  if (!got) return Fail(win32::LastError("stat " + path));
  PSID user = reinterpret_cast<TOKEN_USER*>(user_buffer.data())->User.Sid;

  PSID owner = nullptr;
  PACL access = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD error = ::GetNamedSecurityInfoW(
      name->c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
      nullptr, &access, nullptr, &descriptor);
  if (error != ERROR_SUCCESS) return Fail(win32::SystemError(error, "stat " + path));
  std::unique_ptr<void, LocalFreer> owned(descriptor);
  if (owner != nullptr && !TrustedAccount(owner, user)) return true;
  if (access == nullptr) return true;  // no list at all: everybody may do everything
  constexpr DWORD kChanges = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | DELETE |
                             WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
  for (DWORD i = 0; i < access->AceCount; ++i) {
    void* entry = nullptr;
    if (!::GetAce(access, i, &entry)) continue;
    const auto* header = static_cast<ACE_HEADER*>(entry);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0) {
      continue;
    }
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    if ((allowed->Mask & kChanges) != 0 &&
        !TrustedAccount(reinterpret_cast<PSID>(&allowed->SidStart), user)) {
      return true;
    }
  }
  return false;
}

Result<std::string> AbsolutePath(const std::string& path) {
  auto native = win32::NativePath(path);
  if (!native) return Fail(Error::System(EINVAL, "getwd"));
  std::vector<wchar_t> full(native->size() + MAX_PATH + 1);
  for (;;) {
    const DWORD length =
        ::GetFullPathNameW(native->c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return Fail(win32::LastError("getwd"));
    if (length < full.size()) return win32::PortablePath({full.data(), length});
    full.resize(length + 1);
  }
}

Result<std::string> ExecutablePath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return Fail(win32::LastError("executable path"));
    if (length < buffer.size()) {
      return win32::PortablePath({buffer.data(), length});
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace talmora::platform
