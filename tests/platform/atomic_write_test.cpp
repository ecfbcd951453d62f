/*
 * Runs both whole-file writers through the same checks, then tests Replace, the plain move, on its
 * own. Each check works in a fresh temporary directory and looks at what is left there: the
 * content and mode of the target, and whether a temporary file remains. Failures are provoked at
 * different stages, namely a missing directory, a write cut short and a rename that cannot
 * succeed. In each of them whatever stood at the target must survive unchanged.
 */
#include "platform/atomic_write.h"

#include "platform/atomic_write_unflushed.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>

#include <filesystem>

#include "platform/files.h"
#include "support/temp_dir.h"

namespace talmora::platform {
namespace {

namespace fs = std::filesystem;

// Both replace a file whole; only AtomicWrite makes it durable, which a test cannot see.
struct Writer {
  const char* name;
  // Both writers must keep this exact signature to share the table.
  Status (*write)(const std::string& target, std::string_view data, mode_t mode);
};
constexpr Writer kWriters[] = {{"AtomicWrite", AtomicWrite},
                               {"AtomicWriteUnflushed", AtomicWriteUnflushed}};

// Names in `dir` that a failed or finished write must not leave behind.
std::vector<std::string> Leftovers(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    // Only this prefix is recognized, so a temporary file named in any other way would go
    // unnoticed by the tests.
    if (name.starts_with(".write-")) names.push_back(name);
  }
  return names;
}

TEST(AtomicWrite, WritesNewAndReplacesExistingWithGivenMode) {
  for (const Writer& writer : kWriters) {
    SCOPED_TRACE(writer.name);
    testing::TempDir dir;
    std::string target = dir / "installed.json";
    ASSERT_TRUE(writer.write(target, "old", 0600));
    // The mode differs from that of the first write, so keeping the old file's mode would show.
    ASSERT_TRUE(writer.write(target, "new content", 0640));
    EXPECT_EQ(ReadFile(target).value(), "new content");
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // The mask removes the file type bits, leaving the permissions and the set-id and sticky bits.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_TRUE(Leftovers(dir.path()).empty());
  }
}

TEST(AtomicWrite, EmptyDataGivesAnEmptyFile) {
  for (const Writer& writer : kWriters) {
    SCOPED_TRACE(writer.name);
    testing::TempDir dir;
    ASSERT_TRUE(writer.write(dir / "empty", "", 0600));
    EXPECT_EQ(fs::file_size(dir / "empty"), 0u);
  }
}

TEST(AtomicWrite, ALinkAtTheTargetIsReplacedNeverFollowed) {
  for (const Writer& writer : kWriters) {
    SCOPED_TRACE(writer.name);
    testing::TempDir dir;
    testing::WriteFile(dir / "elsewhere", "theirs");
    fs::create_symlink(dir / "elsewhere", dir / "view.json");
    ASSERT_TRUE(writer.write(dir / "view.json", "ours", 0600));
    // is_symlink examines the entry itself, while reading the file would follow a link and could
    // not tell the difference.
    EXPECT_FALSE(fs::is_symlink(dir / "view.json"));
    EXPECT_EQ(ReadFile(dir / "view.json").value(), "ours");
    EXPECT_EQ(ReadFile(dir / "elsewhere").value(), "theirs");
  }
}

TEST(AtomicWrite, MissingDirectoryFailsAndCreatesNothing) {
  for (const Writer& writer : kWriters) {
    SCOPED_TRACE(writer.name);
    testing::TempDir dir;
    auto written = writer.write(dir / "missing/state.json", "x", 0600);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().system_code(), ENOENT);
    EXPECT_FALSE(fs::exists(dir / "missing"));
  }
}

TEST(AtomicWrite, FailedReplaceLeavesTargetAndNoTemporary) {
  for (const Writer& writer : kWriters) {
    SCOPED_TRACE(writer.name);
    testing::TempDir dir;
    std::string target = dir / "state.json";
    // A file cannot be renamed over a directory, so the failure comes at the last step, after the
    // temporary file has been written.
    fs::create_directory(target);
    testing::WriteFile(target + "/inside", "keep");
    auto written = writer.write(target, "x", 0600);
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().message().find("rename"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_EQ(ReadFile(target + "/inside").value(), "keep");
    EXPECT_TRUE(Leftovers(dir.path()).empty());
  }
}

TEST(AtomicWrite, FailedWriteLeavesTargetAndNoTemporary) {
  for (const Writer& writer : kWriters) {
    SCOPED_TRACE(writer.name);
    testing::TempDir dir;
    std::string target = dir / "state.json";
    testing::WriteFile(target, "old");
    // A file-size limit makes the write itself fail, even for root.
    pid_t pid = ::fork();
    if (pid == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      // The limit holds for the whole process and lowers the hard limit too, so it is set in a
      // child. With SIGXFSZ ignored, a write past 4 bytes fails with EFBIG instead of killing the
      // child. The child leaves through _exit, which runs no destructors, so the directory is
      // still there for the parent to inspect.
      rlimit limit{4, 4};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      auto written = writer.write(target, "much more than four bytes", 0600);
      ::_exit(!written && written.error().system_code() == EFBIG ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal has no exit code to read, so that is ruled out first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadFile(target).value(), "old");
    EXPECT_TRUE(Leftovers(dir.path()).empty());
  }
}

TEST(Replace, MovesOntoExistingTarget) {
  testing::TempDir dir;
  testing::WriteFile(dir / "a", "source");
  testing::WriteFile(dir / "b", "target");
  ASSERT_TRUE(Replace(dir / "a", dir / "b"));
  EXPECT_FALSE(fs::exists(dir / "a"));
  EXPECT_EQ(ReadFile(dir / "b").value(), "source");
}

TEST(Replace, NulInPathFailsBeforeTouchingAnything) {
  testing::TempDir dir;
  testing::WriteFile(dir / "a", "source");
  // The explicit length of 3 keeps the NUL inside the string. System calls end a path at the first
  // NUL, so without a check the file would be moved to "b".
  EXPECT_FALSE(Replace(dir / "a", dir / std::string("b\0c", 3)));
  EXPECT_TRUE(fs::exists(dir / "a"));
}

}  // namespace
}  // namespace talmora::platform
