#include "platform/file_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace talmora::platform {
namespace {

// Exit status of a forked child that tries the lock: 0 when it got it, 1 when refused.
int LockInChildProcess(const std::string& path) {
  pid_t pid = ::fork();
  if (pid == 0) {
    auto file = OpenLockFile(path);
    ::_exit(file && Lock(*file) ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Lock, SecondHandleIsRefusedInThisAndAnotherProcessUntilTheFirstCloses) {
  testing::TempDir dir;
  std::string path = dir / "launcher.lock";
  auto first = OpenLockFile(path);
  ASSERT_TRUE(first);
  ASSERT_TRUE(Lock(*first));

  auto second = OpenLockFile(path);
  ASSERT_TRUE(second);
  EXPECT_FALSE(Lock(*second));
  EXPECT_EQ(LockInChildProcess(path), 1);

  first->Reset();
  EXPECT_TRUE(Lock(*second));
  second->Reset();
  EXPECT_EQ(LockInChildProcess(path), 0);
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST(Lock, ClosingAnotherHandleOfTheFileKeepsTheLock) {
  testing::TempDir dir;
  std::string path = dir / "boot.lock";
  auto holder = OpenLockFile(path);
  ASSERT_TRUE(holder && Lock(*holder));
  {
    auto other = OpenLockFile(path);
    ASSERT_TRUE(other);
  }  // closed here; a classic record lock would be dropped by this
  EXPECT_EQ(LockInChildProcess(path), 1);
}

}  // namespace
}  // namespace talmora::platform
