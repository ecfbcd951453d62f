#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/install_dir.h"
#include "platform/user_cache.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace talmora::platform {
namespace {

// Sets or clears environment variables for one test and restores them afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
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
  auto notes = testing::RunProcess("/usr/bin/readelf",
                                   {"-n", std::filesystem::read_symlink("/proc/self/exe")});
  ASSERT_EQ(notes.exit_code, 0) << notes.err;
  const auto at = notes.out.find("Build ID: ");
  ASSERT_NE(at, std::string::npos) << "linked without a build id";
  const std::string id = notes.out.substr(at + 10, notes.out.find('\n', at) - at - 10);
  EXPECT_EQ(ProgramBuildId(), id);
}

TEST(Files, MakeDirsCreatesParentsOwnerOnly) {
  testing::TempDir dir;
  std::string deep = dir / "a/b/c";
  ASSERT_TRUE(MakeDirs(deep, 0700));
  ASSERT_TRUE(MakeDirs(deep, 0700));  // existing is fine
  struct stat info {};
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
  for (int flags : {O_WRONLY, O_RDWR | O_CREAT, O_RDONLY | O_TRUNC, O_WRONLY | O_APPEND}) {
    auto opened = OpenFile(dir / "link", flags, 0600);
    ASSERT_FALSE(opened) << flags;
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
  auto directory = ReadFile(dir.path());
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().message(), "read " + dir.path() + ": is a directory");
}

TEST(Files, AbsolutePath) {
  EXPECT_EQ(AbsolutePath("/a/./b/").value(), "/a/b");
  auto relative = AbsolutePath("x/../y");
  ASSERT_TRUE(relative);
  EXPECT_EQ(*relative, std::filesystem::current_path().string() + "/y");
}

}  // namespace
}  // namespace talmora::platform
