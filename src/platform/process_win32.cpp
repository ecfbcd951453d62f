#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include "base/task_group.h"
#include "platform/command_line.h"
#include "platform/process.h"
#include "platform/win32_edge.h"

namespace talmora::platform {

std::vector<std::string> CurrentEnvironment() {
  std::vector<std::string> out;
  wchar_t* block = ::GetEnvironmentStringsW();
  if (block == nullptr) return out;
  for (const wchar_t* entry = block; *entry != L'\0';) {
    const std::wstring_view text(entry);
    out.push_back(win32::Narrow(text));
    entry += text.size() + 1;
  }
  ::FreeEnvironmentStringsW(block);
  return out;
}

std::optional<std::string> FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  const bool bare = name.find('.') == std::string::npos;
  std::string_view rest = path;
  while (true) {
    const size_t separator = rest.find(';');
    std::string directory(rest.substr(0, separator));
    if (!directory.empty()) {
      for (const std::string& candidate :
           {directory + "\\" + name, bare ? directory + "\\" + name + ".exe" : std::string()}) {
        if (candidate.empty()) continue;
        auto wide = win32::LongPath(candidate);
        const DWORD attributes =
            wide ? ::GetFileAttributesW(wide->c_str()) : INVALID_FILE_ATTRIBUTES;
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
          return candidate;
        }
      }
    }
    if (separator == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(separator + 1);
  }
}

namespace {

// A started program: its process and the job that holds it and whatever it starts.
struct Child {
  HANDLE process = nullptr;
  HANDLE job = nullptr;

  ~Child() {
    if (job != nullptr) {
      // Ended by itself: what it left running stays, as it would on Linux. Only the launcher's
      // own end (the handle closed by the system) takes the game's whole tree with it.
      JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
      ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
      ::CloseHandle(job);
    }
    if (process != nullptr) ::CloseHandle(process);
  }
};

// The programs started and not yet waited for, by process id. The id stays unique while the
// process handle is open, that is until the program has been waited for.
std::mutex children_mutex;
std::map<int64_t, std::shared_ptr<Child>>& Children() {
  static auto* children = new std::map<int64_t, std::shared_ptr<Child>>();
  return *children;
}

std::shared_ptr<Child> Find(ProcessId process) {
  std::lock_guard lock(children_mutex);
  auto found = Children().find(process.value);
  return found == Children().end() ? nullptr : found->second;
}

void Forget(ProcessId process) {
  std::lock_guard lock(children_mutex);
  Children().erase(process.value);
}

// The name of an environment entry: up to its first "=" after the first character (the
// system's own entries for each drive's working folder begin with one: "=C:=C:\games").
std::wstring_view NameOf(std::wstring_view entry) {
  const size_t equals = entry.find(L'=', 1);
  return entry.substr(0, equals);
}

// The environment block: entries whose names differ only in case are one variable to Windows,
// so of such entries only the last is kept, in its place. Double NUL at the end.
std::wstring EnvironmentBlock(const std::vector<std::string>& environment) {
  std::vector<std::wstring> entries;
  for (const auto& entry : environment) {
    auto wide = win32::Wide(entry);
    if (wide && !wide->empty()) entries.push_back(std::move(*wide));
  }
  std::wstring block;
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::wstring_view name = NameOf(entries[i]);
    bool later = false;
    for (size_t j = i + 1; j < entries.size() && !later; ++j) {
      const std::wstring_view other = NameOf(entries[j]);
      later = ::CompareStringOrdinal(name.data(), static_cast<int>(name.size()), other.data(),
                                     static_cast<int>(other.size()), TRUE) == CSTR_EQUAL;
    }
    if (later) continue;
    block += entries[i];
    block.push_back(L'\0');
  }
  if (block.empty()) block.push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

// An inheritable copy of `handle` for the child; null when there is none to give.
HANDLE Inheritable(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  return copy;
}

Result<bool> SameFile(HANDLE verified, const std::string& path) {
  auto name = win32::LongPath(path);
  if (!name) return Fail(Error::System(EINVAL, "fork/exec " + path));
  HANDLE named = ::CreateFileW(name->c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  if (named == INVALID_HANDLE_VALUE) return Fail(win32::LastError("fork/exec " + path));
  BY_HANDLE_FILE_INFORMATION ours{}, theirs{};
  const bool known =
      ::GetFileInformationByHandle(verified, &ours) && ::GetFileInformationByHandle(named, &theirs);
  ::CloseHandle(named);
  if (!known) return Fail(win32::LastError("fork/exec " + path));
  return ours.dwVolumeSerialNumber == theirs.dwVolumeSerialNumber &&
         ours.nFileIndexHigh == theirs.nFileIndexHigh && ours.nFileIndexLow == theirs.nFileIndexLow;
}

// The three standard handles the child gets, each an inheritable copy that this side closes once
// the child has its own. Standard input is the null device unless the child shares this program's
// streams.
class ChildStreams {
 public:
  explicit ChildStreams(const ProcessSpec& spec) {
    if (spec.inherit_stdio) {
      input_ = Inheritable(::GetStdHandle(STD_INPUT_HANDLE));
      output_ = Inheritable(::GetStdHandle(STD_OUTPUT_HANDLE));
      error_ = Inheritable(::GetStdHandle(STD_ERROR_HANDLE));
    } else {
      SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
      input_ = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                             OPEN_EXISTING, 0, nullptr);
      if (input_ == INVALID_HANDLE_VALUE) input_ = nullptr;
      output_ = Inheritable(spec.output.valid() ? spec.output.native()
                                                : ::GetStdHandle(STD_OUTPUT_HANDLE));
      error_ = Inheritable(spec.output.valid() ? spec.output.native()
                                               : ::GetStdHandle(STD_ERROR_HANDLE));
    }
    for (HANDLE handle : {input_, output_, error_}) {
      if (handle != nullptr) handed_.push_back(handle);
    }
  }
  ~ChildStreams() {
    for (HANDLE handle : handed_) ::CloseHandle(handle);
  }
  ChildStreams(const ChildStreams&) = delete;
  ChildStreams& operator=(const ChildStreams&) = delete;

  void Into(STARTUPINFOW& startup) const {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input_;
    startup.hStdOutput = output_;
    startup.hStdError = error_;
  }
  std::vector<HANDLE>& handed() { return handed_; }

 private:
  HANDLE input_ = nullptr;
  HANDLE output_ = nullptr;
  HANDLE error_ = nullptr;
  std::vector<HANDLE> handed_;
};

// A process attribute list naming the only handles the child inherits, whatever other
// inheritable handle another thread holds at that moment.
class InheritedHandles {
 public:
  // True when the list holds; otherwise GetLastError says why.
  bool Limit(std::vector<HANDLE>& handles) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    memory_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(memory_.data());
    if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) return false;
    list_ = list;
    return handles.empty() ||
           ::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                       handles.size() * sizeof(HANDLE), nullptr, nullptr);
  }
  ~InheritedHandles() {
    if (list_ != nullptr) ::DeleteProcThreadAttributeList(list_);
  }
  LPPROC_THREAD_ATTRIBUTE_LIST list() const { return list_; }

 private:
  std::vector<uint8_t> memory_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// Puts the suspended `started` into a job of its own: ending the job ends the program and
// everything it started; so does this process's end. A program that cannot be held so is ended.
Result<std::shared_ptr<Child>> HoldInJob(const PROCESS_INFORMATION& started,
                                         const std::string& failed) {
  auto child = std::make_shared<Child>();
  child->process = started.hProcess;
  child->job = ::CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (child->job == nullptr ||
      !::SetInformationJobObject(child->job, JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits) ||
      !::AssignProcessToJobObject(child->job, started.hProcess)) {
    const DWORD job_error = ::GetLastError();
    ::TerminateProcess(started.hProcess, 1);
    ::WaitForSingleObject(started.hProcess, INFINITE);
    return Fail(win32::SystemError(job_error, failed));
  }
  return child;
}

// Windows starts a program by its name only. The verified file is held open without sharing
// writes, renames or removal (OpenVerifiedLauncher asks so), so the name cannot come to mean
// another file meanwhile; that it names this very file is checked here.
Status StillTheVerifiedFile(const ProcessSpec& spec, const std::string& failed) {
  if (!spec.executable_file.valid()) return {};
  auto same = SameFile(spec.executable_file.native(), spec.executable);
  if (!same) return Fail(same.error());
  if (!*same) return Fail(Error(failed + ": the file changed after it was verified"));
  return {};
}

}  // namespace

Result<ProcessId> StartProcess(const ProcessSpec& spec) {
  const std::string failed = "fork/exec " + spec.executable;
  auto program = win32::NativePath(spec.executable);
  if (!program || program->empty()) return Fail(Error::System(EINVAL, failed));
  if (auto same = StillTheVerifiedFile(spec, failed); !same) return Fail(same.error());
  auto command_line = win32::Wide(CommandLine(win32::Narrow(*program), spec.args));
  if (!command_line) return Fail(Error::System(EINVAL, failed));
  std::wstring environment = EnvironmentBlock(spec.environment);
  std::optional<std::wstring> directory;
  if (!spec.working_directory.empty()) {
    directory = win32::NativePath(spec.working_directory);
    if (!directory) return Fail(Error::System(EINVAL, failed));
  }

  ChildStreams streams(spec);
  InheritedHandles inherited;
  if (!inherited.Limit(streams.handed())) return Fail(win32::LastError(failed));
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  streams.Into(startup.StartupInfo);
  startup.lpAttributeList = inherited.list();

  // Suspended until it is in its job, so nothing it starts can escape the job.
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(
          program->c_str(), command_line->data(), nullptr, nullptr,
          streams.handed().empty() ? FALSE : TRUE,
          CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT,
          environment.data(), directory ? directory->c_str() : nullptr, &startup.StartupInfo,
          &started)) {
    return Fail(win32::LastError(failed));
  }
  auto child = HoldInJob(started, failed);
  if (child) ::ResumeThread(started.hThread);
  ::CloseHandle(started.hThread);
  if (!child) return Fail(child.error());
  const ProcessId id{static_cast<int64_t>(started.dwProcessId)};
  std::lock_guard lock(children_mutex);
  Children()[id.value] = std::move(*child);
  return id;
}

namespace {

// Waits at most `milliseconds` (INFINITE: for good) for the program's end: its exit code, or
// nothing while it still runs. The program is forgotten once it has ended.
Result<std::optional<DWORD>> WaitFor(ProcessId process, DWORD milliseconds) {
  auto child = Find(process);
  if (child == nullptr) return Fail(Error::System(ECHILD, "wait"));
  const DWORD waited = ::WaitForSingleObject(child->process, milliseconds);
  if (waited == WAIT_TIMEOUT) return std::optional<DWORD>();
  if (waited != WAIT_OBJECT_0) return Fail(win32::LastError("wait"));
  DWORD code = 0;
  if (!::GetExitCodeProcess(child->process, &code)) return Fail(win32::LastError("wait"));
  Forget(process);
  return std::optional<DWORD>(code);
}

// Success for exit code 0; otherwise the code as the system gives it (an unsigned number: an
// ended-by-exception program shows as 3221225477, 0xC0000005).
Status Described(DWORD code) {
  if (code == 0) return {};
  return Fail("exit status " + std::to_string(code));
}

}  // namespace

Result<std::optional<int>> WaitExitCodeFor(ProcessId process, std::chrono::milliseconds timeout) {
  auto ended = WaitFor(process, static_cast<DWORD>(std::max<int64_t>(timeout.count(), 0)));
  if (!ended) return Fail(ended.error());
  if (!ended->has_value()) return std::optional<int>();
  return std::optional<int>(static_cast<int>(**ended));
}

void ReapInBackground(ProcessId process) {
  // Nothing is left behind by an ended program here but our handles, closed once it ends.
  static TaskGroup reapers;
  reapers.Spawn([process](const Context& context) {
    while (!context.Done()) {
      auto ended = WaitFor(process, 100);
      if (!ended || ended->has_value()) return;
    }
  });
}

Result<int> WaitExitCode(ProcessId process) {
  auto ended = WaitFor(process, INFINITE);
  if (!ended) return Fail(ended.error());
  return static_cast<int>(**ended);
}

Status KillProcess(ProcessId process) {
  auto child = Find(process);
  if (child == nullptr) return {};  // already ended and waited for
  // The program at once, then whatever it started, through its job.
  if (!::TerminateProcess(child->process, 1)) {
    const DWORD error = ::GetLastError();
    DWORD code = 0;
    // A program that has just ended cannot be terminated any more; that is no failure.
    if (!::GetExitCodeProcess(child->process, &code) || code == STILL_ACTIVE) {
      return Fail(win32::SystemError(error, "kill"));
    }
  }
  if (child->job != nullptr) ::TerminateJobObject(child->job, 1);
  return {};
}

Status WaitProcess(ProcessId process) {
  auto ended = WaitFor(process, INFINITE);
  if (!ended) return Fail(ended.error());
  return Described(**ended);
}

Status WaitProcess(ProcessId process, const Context& context, std::chrono::milliseconds) {
  for (;;) {
    auto ended = WaitFor(process, 50);
    if (!ended) return Fail(ended.error());
    if (ended->has_value()) return Described(**ended);
    if (auto live = context.WaitFor(std::chrono::milliseconds(0)); !live) {
      // Windows has no request to end that every program hears (a window's close message reaches
      // only windows, a console event only programs of this console), so the grace Linux gives
      // after SIGTERM has nothing to wait for: the program and what it started end at once.
      (void)KillProcess(process);
      (void)WaitFor(process, INFINITE);
      return Fail(live.error());
    }
  }
}

}  // namespace talmora::platform
