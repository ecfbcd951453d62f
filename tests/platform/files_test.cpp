/*
 * Checks the file, folder, lock and log openers, the per-user folders and the build id against a
 * real file system and environment. Files are made in a temporary folder and variables set through
 * ScopedEnv, so they do not carry over to the next test. Two rules run through the file tests: a
 * final symbolic link may be read through but not written through, and a FIFO or socket is refused
 * at once, with its path in the message.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/file_lock.h"
#include "platform/install_dir.h"
#include "platform/rotating_file.h"
#include "platform/user_cache.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace talmora::platform {
namespace {

// Sets or clears environment variables for one test and restores them afterwards.
class ScopedEnv {
 public:
  // A null `value` clears the variable, an empty one sets it to the empty string; the tests below
  // need both. `name` is kept as a pointer, so it must outlive the object, as a literal does.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied before the change, since setenv may overwrite the text getenv points to.
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  // The optional tells an unset variable from an empty one: without an old value it is unset
  // again.
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(DefaultInstallDir, FollowsTheDataHomeConvention) {
  {
    ScopedEnv data("XDG_DATA_HOME", "/data/u");
    ScopedEnv home("HOME", "/home/u");
    EXPECT_EQ(DefaultInstallDir().value(), "/data/u/Talmora/Game");
  }
  {
    ScopedEnv data("XDG_DATA_HOME", "");
    ScopedEnv home("HOME", "/home/u");
    EXPECT_EQ(DefaultInstallDir().value(), "/home/u/.local/share/Talmora/Game");
  }
  {
    ScopedEnv data("XDG_DATA_HOME", "relative/data");  // invalid, so ignored
    ScopedEnv home("HOME", "/home/u");
    EXPECT_EQ(DefaultInstallDir().value(), "/home/u/.local/share/Talmora/Game");
  }
  {
    ScopedEnv data("XDG_DATA_HOME", nullptr);
    ScopedEnv home("HOME", nullptr);
    auto dir = DefaultInstallDir();
    ASSERT_FALSE(dir);
    EXPECT_EQ(dir.error().message(), "$XDG_DATA_HOME and $HOME are not defined");
  }
}

TEST(UserCacheDir, FollowsTheCacheHomeConventionAndOnlyAbsolutePaths) {
  struct Case {
    const char *cache_home, *home;
    // A relative HOME counts as none, which leaves no folder at all: nullopt rather than a path
    // under the current folder.
    std::optional<std::string> expected;
  } cases[] = {
      {"/cache/u", "/home/u", "/cache/u/Talmora/Launcher"},
      {"", "/home/u", "/home/u/.cache/Talmora/Launcher"},
      {"relative/cache", "/home/u", "/home/u/.cache/Talmora/Launcher"},
      {nullptr, "relative-home", std::nullopt},
      {nullptr, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cache_home ? c.cache_home : "(unset)") + " " +
                 (c.home ? c.home : "(unset)"));
    ScopedEnv cache("XDG_CACHE_HOME", c.cache_home);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(UserCacheDir(), c.expected);
  }
}

TEST(ProgramBuildId, IsTheIdTheLinkerGaveThisProgram) {
  // The link is resolved here, because inside readelf /proc/self/exe would lead to readelf itself.
  auto notes = testing::RunProcess("/usr/bin/readelf",
                                   {"-n", std::filesystem::read_symlink("/proc/self/exe")});
  ASSERT_EQ(notes.exit_code, 0) << notes.err;
  const auto at = notes.out.find("Build ID: ");
  ASSERT_NE(at, std::string::npos) << "linked without a build id";
  // `Build ID: ` is 10 characters long. With `at` 40 and the line's end at 90, the id starts at 50
  // and is 90 - 40 - 10 = 40 characters.
  const std::string id = notes.out.substr(at + 10, notes.out.find('\n', at) - at - 10);
  EXPECT_EQ(ProgramBuildId(), id);
}

TEST(Files, MakeDirsCreatesParentsOwnerOnly) {
  testing::TempDir dir;
  std::string deep = dir / "a/b/c";
  ASSERT_TRUE(MakeDirs(deep, 0700));
  ASSERT_TRUE(MakeDirs(deep, 0700));  // existing is fine
  struct stat info {};
  // Looks at `a`, a parent made on the way, since the mode must hold for it and not just for the
  // last folder.
  ASSERT_EQ(::stat((dir / "a").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  testing::WriteFile(dir / "file", "");
  EXPECT_FALSE(MakeDirs(dir / "file/sub", 0700));
}

TEST(Files, WritesNeverFollowAFinalLinkReadsDo) {
  testing::TempDir dir;
  testing::WriteFile(dir / "outside", "keep");
  std::filesystem::create_symlink(dir / "outside", dir / "link");
  EXPECT_EQ(ReadFile(dir / "link").value(), "keep");
  // Truncating counts as writing, so kRead with kTruncate is refused as well; kWrite alone shows
  // that the refusal does not hang on a creating flag.
  for (Open how : {Open::kWrite, Open::kReadWrite | Open::kCreate, Open::kRead | Open::kTruncate,
                   Open::kWrite | Open::kAppend}) {
    auto opened = OpenFile(dir / "link", how, 0600);
    ASSERT_FALSE(opened) << static_cast<uint32_t>(how);
    EXPECT_TRUE(Is(opened.error(), kLinkRefused));
    EXPECT_EQ(opened.error().message(),
              "open " + (dir / "link") + ": refusing to write through a symbolic link");
  }
  EXPECT_EQ(ReadFile(dir / "outside").value(), "keep");

  ASSERT_TRUE(RemoveFile(dir / "link"));
  EXPECT_TRUE(std::filesystem::exists(dir / "outside")) << "the link went, not its target";
  EXPECT_TRUE(RemoveFile(dir / "link")) << "already gone";
}

TEST(Files, MakeOwnDirAcceptsOnlyARealDirectory) {
  testing::TempDir dir;
  ASSERT_TRUE(MakeOwnDir(dir / "own", 0700));
  ASSERT_TRUE(MakeOwnDir(dir / "own", 0700));
  // The link leads to a folder that was accepted under its own name, so a check that followed
  // links would let it pass.
  std::filesystem::create_symlink(dir / "own", dir / "link");
  auto link = MakeOwnDir(dir / "link", 0700);
  ASSERT_FALSE(link);
  EXPECT_TRUE(Is(link.error(), kLinkRefused));
  testing::WriteFile(dir / "file", "");
  auto file = MakeOwnDir(dir / "file", 0700);
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().message(), "mkdir " + (dir / "file") + ": not a directory");
}

TEST(Files, ReadFileErrorsNameOperationAndPath) {
  auto missing = ReadFile("/nonexistent/launcher.json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "open /nonexistent/launcher.json: no such file or directory");
  testing::TempDir dir;
  // A folder can be opened for reading on Linux; it is the read that fails, so the message names
  // `read` and not `open`.
  auto directory = ReadFile(dir.path());
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().message(), "read " + dir.path() + ": is a directory");
}

// Should an open wait on the FIFO at `path` after all, this releases it after a while (it opens
// the other end and closes it again), so that the test fails instead of hanging.
class ReleaseAWaitingOpen {
 public:
  explicit ReleaseAWaitingOpen(const std::string& path)
      : thread_([this, path] {
          std::unique_lock lock(mutex_);
          // The flag is checked under the mutex before waiting, so an end that comes before the
          // thread gets here is not missed.
          if (done_.wait_for(lock, std::chrono::seconds(10), [this] { return finished_; })) return;
          // O_RDWR makes this both a reader and a writer, so it releases an open that waits for
          // either; on Linux it does not wait itself. The pause gives the waiting open time to
          // return before this end is closed.
          const int other_end = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
          if (other_end >= 0) ::close(other_end);
        }) {}
  ~ReleaseAWaitingOpen() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    done_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  std::jthread thread_;  // last: joined before the rest goes
};

// A user or another program can put anything under the names of our files; whatever is there
// that is not a file (or a folder) is refused at once, naming the path, by every way we open one.
TEST(Files, NoOpenOfOursWaitsOnAFifoOrOpensASocket) {
  testing::TempDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string socket_path = dir / "socket";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  using Opener = std::function<std::optional<Error>(const std::string&)>;
  // The openers give different result types; this brings them to one, where nullopt means that the
  // open worked.
  auto error_of = [](const auto& result) -> std::optional<Error> {
    if (result) return std::nullopt;
    return result.error();
  };
  const struct {
    std::string name;
    Opener open;
  } openers[] = {
      {"read", [&](const std::string& p) { return error_of(OpenFile(p, Open::kRead)); }},
      {"write", [&](const std::string& p) { return error_of(OpenFile(p, Open::kWrite)); }},
      {"append or create",
       [&](const std::string& p) {
         return error_of(OpenFile(p, Open::kWrite | Open::kAppend | Open::kCreate, 0600));
       }},
      {"read and write",
       [&](const std::string& p) { return error_of(OpenFile(p, Open::kReadWrite)); }},
      {"ReadFile", [&](const std::string& p) { return error_of(ReadFile(p)); }},
      {"OpenRegular", [&](const std::string& p) { return error_of(OpenRegular(p)); }},
      {"OpenLockFile", [&](const std::string& p) { return error_of(OpenLockFile(p)); }},
      {"a log", [&](const std::string& p) { return error_of(RotatingFile::Open(p, 100)); }},
      {"the log of one run",
       [&](const std::string& p) { return error_of(RotatingFile::Open(p, 100, true)); }},
  };
  const struct {
    std::string name, path;
    bool read_by_another;  // then a write would not wait, but must not go there either
  } kinds[] = {
      {"a FIFO", fifo, false},
      {"a FIFO another program reads", fifo, true},
      {"a socket", socket_path, false},
  };
  for (const auto& kind : kinds) {
    // With O_NONBLOCK a FIFO opens for reading at once without a writer. While `reader` is held,
    // an open for writing would not wait either, so the refusal has to come from the kind of file.
    const int reader =
        kind.read_by_another ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    for (const auto& opener : openers) {
      SCOPED_TRACE(kind.name + " opened by " + opener.name);
      std::optional<Error> error;
      {
        // One watch for each open, ended before the asserts; for the socket it watches the FIFO
        // and has nothing to release.
        ReleaseAWaitingOpen release(fifo);
        error = opener.open(kind.path);
      }
      ASSERT_TRUE(error) << "opened";
      EXPECT_EQ(error->message(), "open " + kind.path + ": not a regular file");
    }
    if (reader >= 0) ::close(reader);
  }
  ::close(listener);
  EXPECT_TRUE(std::filesystem::is_fifo(fifo)) << "left as it was";
}

TEST(Files, AbsolutePath) {
  EXPECT_EQ(AbsolutePath("/a/./b/").value(), "/a/b");
  // `x/..` cancels out, and the rest is placed under the current folder.
  auto relative = AbsolutePath("x/../y");
  ASSERT_TRUE(relative);
  EXPECT_EQ(*relative, std::filesystem::current_path().string() + "/y");
}

}  // namespace
}  // namespace talmora::platform
