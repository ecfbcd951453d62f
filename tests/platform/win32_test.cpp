// What only the Windows build does: reparse points refused where links are, share modes, the
// read-only attribute, the environment block, the job that ends what a program started, and
// libraries that come from the system folder only.
#include <windows.h>
// After windows.h, which they need.
#include <tlhelp32.h>
#include <winioctl.h>
// After windows.h, which it needs.
#include <objbase.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "platform/atomic_write.h"
#include "platform/desktop_opener.h"
#include "platform/directory.h"
#include "platform/file_io.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/install_dir.h"
#include "platform/library_search.h"
#include "platform/output_capture.h"
#include "platform/process.h"
#include "platform/rotating_file.h"
#include "platform/shared_library.h"
#include "platform/user_cache.h"
#include "platform/win32_edge.h"

namespace talmora::platform {
namespace {

namespace fs = std::filesystem;

class Win32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = (fs::temp_directory_path() / (std::string("talmora-") + info->name() + "-" +
                                         std::to_string(::GetCurrentProcessId())))
               .string();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    for (auto& entry : fs::recursive_directory_iterator(dir_, ignored)) {
      ::SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    fs::remove_all(dir_, ignored);
  }
  std::string At(const std::string& name) const { return dir_ + "\\" + name; }
  void Write(const std::string& name, const std::string& content) const {
    std::ofstream(At(name), std::ios::binary) << content;
  }

  std::string dir_;
};

// A junction: a directory reparse point of the mount-point kind, made as the system's own tool
// makes one (there is no Win32 call for it).
bool MakeJunction(const std::string& link, const std::string& target) {
  if (!::CreateDirectoryW(win32::Wide(link)->c_str(), nullptr)) return false;
  HANDLE folder =
      ::CreateFileW(win32::Wide(link)->c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return false;
  const std::wstring substitute = L"\\??\\" + *win32::Wide(target);
  const std::wstring print = *win32::Wide(target);
  // REPARSE_DATA_BUFFER's mount point form: tag, lengths, then both names with their NULs.
  std::vector<uint8_t> buffer(8 + 8 + (substitute.size() + print.size() + 2) * sizeof(wchar_t));
  auto put16 = [&](size_t at, size_t value) {
    buffer[at] = static_cast<uint8_t>(value);
    buffer[at + 1] = static_cast<uint8_t>(value >> 8);
  };
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(buffer.data(), &tag, 4);
  put16(4, buffer.size() - 8);
  put16(8, 0);
  put16(10, substitute.size() * sizeof(wchar_t));
  put16(12, (substitute.size() + 1) * sizeof(wchar_t));
  put16(14, print.size() * sizeof(wchar_t));
  std::memcpy(buffer.data() + 16, substitute.c_str(), (substitute.size() + 1) * sizeof(wchar_t));
  std::memcpy(buffer.data() + 16 + (substitute.size() + 1) * sizeof(wchar_t), print.c_str(),
              (print.size() + 1) * sizeof(wchar_t));
  DWORD returned = 0;
  const BOOL made =
      ::DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, buffer.data(),
                        static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
  ::CloseHandle(folder);
  return made != 0;
}

// Some systems answer success without making the link: it counts once it is there.
bool MakeSymlink(const std::string& link, const std::string& target, bool folder) {
  return ::CreateSymbolicLinkW(win32::Wide(link)->c_str(), win32::Wide(target)->c_str(),
                               SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE |
                                   (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0)) != 0 &&
         ::GetFileAttributesW(win32::Wide(link)->c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Whether `result` failed as a link in the way.
template <typename T>
bool Refused(const Result<T>& result) {
  return !result && Is(result.error(), kLinkRefused);
}

TEST_F(Win32Test, ReparsePointsAreRefusedWhereLinksAre) {
  Write("file", "keep");
  fs::create_directories(At("folder"));
  Write("folder\\inside", "keep");
  const struct {
    std::string name;
    std::function<bool(const std::string&)> make;
    bool folder;
  } links[] = {
      {"file symlink", [&](const std::string& l) { return MakeSymlink(l, At("file"), false); },
       false},
      {"folder symlink", [&](const std::string& l) { return MakeSymlink(l, At("folder"), true); },
       true},
      {"junction", [&](const std::string& l) { return MakeJunction(l, At("folder")); }, true},
  };
  int made = 0;
  for (const auto& link : links) {
    SCOPED_TRACE(link.name);
    const std::string path = At("link");
    if (!link.make(path)) {
      std::cout << "cannot make a " << link.name << " here: " << ::GetLastError() << "\n";
      std::error_code ignored;
      fs::remove(path, ignored);
      continue;
    }
    ++made;
    EXPECT_TRUE(IsSymlink(path));
    EXPECT_TRUE(Refused(OpenFile(path, Open::kWrite | Open::kCreate, 0600)));
    EXPECT_TRUE(Refused(OpenFile(path, Open::kRead | Open::kNoFollow)));
    EXPECT_TRUE(Refused(OpenRegular(path)));
    EXPECT_TRUE(Refused(MakeOwnDir(path, 0700)));
    if (link.folder) {
      EXPECT_TRUE(Refused(Directory::Open(path)));
      auto parent = Directory::Open(dir_);
      ASSERT_TRUE(parent) << parent.error().message();
      EXPECT_TRUE(Refused(parent->Child("link")));
      auto entry = parent->Stat("link");
      ASSERT_TRUE(entry) << entry.error().message();
      EXPECT_EQ(entry->kind, Directory::Kind::kLink);
      EXPECT_TRUE(Refused(OpenBeneath(dir_, dir_ + "/link/inside", Open::kRead)));
      // A path the user chose may lead through one.
      EXPECT_TRUE(Directory::Open(path, Directory::Link::kFollow));
    }
    // Removing the link leaves what it named.
    ASSERT_TRUE(RemoveFile(path));
    EXPECT_FALSE(Exists(path));
    EXPECT_TRUE(Exists(link.folder ? At("folder\\inside") : At("file")));
  }
  EXPECT_EQ(ReadFile(At("file")).value(), "keep");
  EXPECT_EQ(ReadFile(At("folder\\inside")).value(), "keep");
  if (made == 0) GTEST_SKIP() << "no reparse point could be made on this system";
}

TEST_F(Win32Test, AVerifiedFileCanNeitherBeWrittenNorReplacedWhileItIsHeld) {
  Write("entry.exe", "verified");
  Write("other.exe", "impostor");
  auto held = OpenFile(At("entry.exe"), Open::kRead | Open::kNoOtherWriters);
  ASSERT_TRUE(held) << held.error().message();
  auto writer = OpenFile(At("entry.exe"), Open::kWrite);
  ASSERT_FALSE(writer);
  EXPECT_EQ(writer.error().system_code(), EBUSY) << writer.error().message();
  EXPECT_FALSE(RenameFile(At("other.exe"), At("entry.exe")));
  EXPECT_FALSE(RenameFile(At("entry.exe"), At("moved.exe")));
  EXPECT_FALSE(RemoveFile(At("entry.exe")));
  EXPECT_TRUE(OpenFile(At("entry.exe"), Open::kRead)) << "readers are welcome";
  held->Reset();
  EXPECT_TRUE(RenameFile(At("other.exe"), At("entry.exe")));
  EXPECT_EQ(ReadFile(At("entry.exe")).value(), "impostor");
}

TEST_F(Win32Test, AnOrdinaryOpenFileMayBeRenamedAndRemovedAsOnLinux) {
  Write("log", "line\n");
  auto open = OpenFile(At("log"), Open::kWrite | Open::kAppend);
  ASSERT_TRUE(open) << open.error().message();
  ASSERT_TRUE(RenameFile(At("log"), At("log.1")));
  ASSERT_TRUE(WriteAll(open->get(), "more\n", "log"));
  open->Reset();
  EXPECT_EQ(ReadFile(At("log.1")).value(), "line\nmore\n");
}

// The launcher log and the game log: appended to, and emptied when they are cut or relaunched.
TEST_F(Win32Test, AFileOpenedForAppendingCanBeEmptied) {
  Write("game.log", "last launch\n");
  auto log = OpenFile(At("game.log"),
                      Open::kReadWrite | Open::kAppend | Open::kCreate | Open::kTruncate, 0600);
  ASSERT_TRUE(log) << log.error().message();
  EXPECT_EQ(Stat(log->get(), "game.log")->size, 0);
  ASSERT_TRUE(WriteAll(log->get(), "one\n", "game.log"));
  ASSERT_TRUE(Truncate(log->get(), 0, "game.log"));
  ASSERT_TRUE(WriteAll(log->get(), "two\n", "game.log"));
  log->Reset();
  EXPECT_EQ(ReadFile(At("game.log")).value(), "two\n");
}

// A downloaded archive is made durable through a handle opened to read it, as fsync allows.
TEST_F(Win32Test, AFileOpenedToBeReadCanBeMadeDurable) {
  Write("archive.zip", "bytes");
  auto archive = OpenFile(At("archive.zip"), Open::kRead);
  ASSERT_TRUE(archive) << archive.error().message();
  auto synced = Sync(archive->get(), "archive.zip");
  EXPECT_TRUE(synced) << synced.error().message();
  archive->Reset();
  EXPECT_EQ(ReadFile(At("archive.zip")).value(), "bytes");
}

TEST_F(Win32Test, TheOwnersWriteBitDecidesTheReadOnlyAttribute) {
  auto attributes = [&](const std::string& name) {
    return ::GetFileAttributesW(win32::LongPath(At(name))->c_str());
  };
  ASSERT_TRUE(AtomicWrite(At("state.json"), "{}", 0600));
  EXPECT_EQ(attributes("state.json") & FILE_ATTRIBUTE_READONLY, 0u);
  auto created = OpenFile(At("sealed"), Open::kWrite | Open::kNew, 0400);
  ASSERT_TRUE(created) << created.error().message();
  EXPECT_TRUE(WriteAll(created->get(), "written through its own handle", "sealed"));
  created->Reset();
  EXPECT_NE(attributes("sealed") & FILE_ATTRIBUTE_READONLY, 0u);
  auto opened = OpenFile(At("sealed"), Open::kRead);
  ASSERT_TRUE(opened);
  ASSERT_TRUE(SetMode(opened->get(), 0600, "sealed"));
  EXPECT_EQ(attributes("sealed") & FILE_ATTRIBUTE_READONLY, 0u);
  ASSERT_TRUE(SetMode(opened->get(), 0500, "sealed"));
  EXPECT_NE(attributes("sealed") & FILE_ATTRIBUTE_READONLY, 0u);
  opened->Reset();
  EXPECT_TRUE(RemoveFile(At("sealed"))) << "the attribute guards the content, not the name";
  EXPECT_FALSE(Exists(At("sealed")));
}

TEST_F(Win32Test, TwoHandlesOfALockFileExcludeEachOtherInOneProcess) {
  auto first = OpenLockFile(At("launcher.lock"));
  auto second = OpenLockFile(At("launcher.lock"));
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(Lock(*first));
  EXPECT_FALSE(Lock(*second));
  first->Reset();
  EXPECT_TRUE(Lock(*second));
}

TEST_F(Win32Test, PathsLongerThan260CharactersWork) {
  std::vector<std::string> levels{dir_};
  while (levels.back().size() < 300) {
    levels.push_back(levels.back() + "\\" + std::string(40, 'a' + levels.size() % 26));
  }
  const std::string& path = levels.back();
  ASSERT_TRUE(MakeDirs(path, 0700));
  ASSERT_TRUE(AtomicWrite(path + "\\state.json", "{}", 0600));
  EXPECT_EQ(ReadFile(path + "/state.json").value(), "{}");
  EXPECT_GT(FreeSpace(path).value(), 0);
  // Taken down here: the test's own clean-up cannot reach that deep.
  EXPECT_TRUE(RemoveFile(path + "\\state.json"));
  for (size_t i = levels.size() - 1; i > 0; --i) {
    EXPECT_TRUE(::RemoveDirectoryW(win32::LongPath(levels[i])->c_str())) << ::GetLastError();
  }
}

TEST(Win32InstallDir, ComesFromLocalAppData) {
  const char* saved = std::getenv("LOCALAPPDATA");
  const std::string kept = saved != nullptr ? saved : "";
  ::SetEnvironmentVariableW(L"LocalAppData", L"C:\\Users\\u\\AppData\\Local");
  EXPECT_EQ(DefaultInstallDir().value(), "C:\\Users\\u\\AppData\\Local\\Talmora\\Game");
  ::SetEnvironmentVariableW(L"LOCALAPPDATA", L"");
  auto missing = DefaultInstallDir();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "%LocalAppData% is not defined");
  ::SetEnvironmentVariableW(L"LOCALAPPDATA", win32::Wide(kept)->c_str());
}

// What a child program sees of the environment it is given, from cmd's own listing.
std::string ChildEnvironment(const std::string& dir, const std::vector<std::string>& environment) {
  auto log = RotatingFile::Open(dir + "\\child.log", 1 << 20, /*truncate=*/true);
  EXPECT_TRUE(log);
  auto capture = OutputCapture::Start(std::move(*log));
  EXPECT_TRUE(capture);
  ProcessSpec spec;
  spec.executable = std::string(std::getenv("SystemRoot")) + "\\system32\\cmd.exe";
  spec.args = {"/c", "set"};
  spec.environment = environment;
  spec.output = (*capture)->write_end();
  auto started = StartProcess(spec);
  (*capture)->CloseWriteEnd();
  EXPECT_TRUE(started) << started.error().message();
  if (started) {
    EXPECT_TRUE(WaitProcess(*started));
  }
  EXPECT_TRUE((*capture)->Finish());
  return ReadFile(dir + "\\child.log").value_or("");
}

TEST_F(Win32Test, NamesThatDifferOnlyInCaseAreOneVariableAndTheLastWins) {
  const std::string root = std::string("SystemRoot=") + std::getenv("SystemRoot");
  const std::string seen = ChildEnvironment(
      dir_, {root, "talmora_environment=prod", "OTHER=1", "TALMORA_ENVIRONMENT=qa"});
  EXPECT_NE(seen.find("TALMORA_ENVIRONMENT=qa"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("talmora_environment"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("=prod"), std::string::npos) << seen;
  EXPECT_NE(seen.find("OTHER=1"), std::string::npos) << seen;
}

// The processes whose parent is `parent`.
std::vector<DWORD> ChildrenOf(DWORD parent) {
  std::vector<DWORD> found;
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return found;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
       more = ::Process32NextW(snapshot, &entry)) {
    if (entry.th32ParentProcessID == parent) found.push_back(entry.th32ProcessID);
  }
  ::CloseHandle(snapshot);
  return found;
}

TEST_F(Win32Test, EndingAProgramEndsWhatItStarted) {
  ProcessSpec spec;
  const std::string system = std::string(std::getenv("SystemRoot")) + "\\system32\\";
  spec.executable = system + "cmd.exe";
  // cmd waits for ping, its own child, for about a minute.
  spec.args = {"/c", system + "ping.exe -n 60 127.0.0.1"};
  spec.environment = CurrentEnvironment();
  auto started = StartProcess(spec);
  ASSERT_TRUE(started) << started.error().message();
  std::vector<DWORD> grandchildren;
  while (grandchildren.empty()) {
    grandchildren = ChildrenOf(static_cast<DWORD>(started->value));
    if (grandchildren.empty()) ::Sleep(20);
  }
  HANDLE grandchild =
      ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, grandchildren.front());
  ASSERT_NE(grandchild, nullptr);
  ASSERT_TRUE(KillProcess(*started));
  EXPECT_FALSE(WaitProcess(*started));
  // Only the job can have ended it (with the code KillProcess gives): nobody else knows of ping,
  // which would end by itself after a minute with 0.
  EXPECT_EQ(::WaitForSingleObject(grandchild, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(::GetExitCodeProcess(grandchild, &code));
  EXPECT_EQ(code, 1u);
  ::CloseHandle(grandchild);
}

// A library planted beside the program (or in the folder it runs in) under a system library's
// name is never loaded: it would fail to load at all, being no library.
TEST_F(Win32Test, ALibraryPlantedBesideTheProgramIsNeverLoaded) {
  auto executable = ExecutablePath();
  ASSERT_TRUE(executable);
  const std::string beside = fs::path(*executable).parent_path().string() + "\\winhttp.dll";
  std::ofstream(beside, std::ios::binary) << "not a library";
  Write("winhttp.dll", "not a library");
  const auto previous = fs::current_path();
  fs::current_path(dir_);
  RestrictLibrarySearch();
  // The program's own search first: once loaded, a name would be found among the loaded ones.
  HMODULE by_default = ::LoadLibraryW(L"winhttp.dll");
  auto library = LoadSharedLibrary("winhttp.dll");
  fs::current_path(previous);
  std::error_code ignored;
  fs::remove(beside, ignored);
  ASSERT_TRUE(library) << library.error().message();
  ASSERT_NE(by_default, nullptr);
  wchar_t from[MAX_PATH];
  ASSERT_GT(::GetModuleFileNameW(static_cast<HMODULE>(*library), from, MAX_PATH), 0u);
  wchar_t system[MAX_PATH];
  ASSERT_GT(::GetSystemDirectoryW(system, MAX_PATH), 0u);
  EXPECT_EQ(fs::path(from).parent_path(), fs::path(system));
  EXPECT_EQ(by_default, static_cast<HMODULE>(*library));
}

// The shell opens a file with the handler registered for its kind, as it opens the log with the
// user's viewer: a command script's handler runs it, which leaves a mark to see. A file that is
// not there is the shell's error, not a wait.
TEST_F(Win32Test, TheShellOpensAFileWithItsHandlerAndSaysWhenItCannot) {
  const std::string mark = At("opened.txt");
  Write("open me.cmd", "@echo opened> \"" + mark + "\"\r\n");
  std::string script = At("open me.cmd");
  std::replace(script.begin(), script.end(), '\\', '/');  // as the code above names files
  ASSERT_TRUE(OpenOnDesktop(script).has_value());
  for (int i = 0; i < 600 && !fs::exists(mark); ++i) ::Sleep(50);
  EXPECT_TRUE(fs::exists(mark)) << "the script's handler never ran it";

  auto missing = OpenOnDesktop(At("missing.cmd"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "ShellExecuteW failed with code 2");  // SE_ERR_FNF

  // A thread whose COM is already of the other model cannot have the shell's apartment: that is
  // said as the system's result, and nothing is opened.
  std::thread([&] {
    ASSERT_EQ(::CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    auto refused = OpenOnDesktop(script);
    ::CoUninitialize();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "initialize browser handler: HRESULT 0x80010106");
    EXPECT_TRUE(Is(refused.error(), kBrowserHandlerNotInitialized));
  }).join();
}

// The frame cache keys on it: the id the linker wrote, as the binutils read it from the file.
TEST(ProgramBuildId, IsTheIdTheLinkerGaveThisProgram) {
  wchar_t self[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  ASSERT_GT(length, 0u);
  std::ifstream dump(fs::path(std::wstring(self, length) + L".pe.txt"));
  ASSERT_TRUE(dump) << "no objdump output beside the test program";
  const std::string text((std::istreambuf_iterator<char>(dump)), std::istreambuf_iterator<char>());
  const auto at = text.find("RSDS signature ");
  ASSERT_NE(at, std::string::npos) << "linked without a build id";
  EXPECT_EQ(ProgramBuildId(), text.substr(at + 15, 32));
}

}  // namespace
}  // namespace talmora::platform
