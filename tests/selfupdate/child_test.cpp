// Starting a launcher build with the health handshake, against the stand-in launcher.
#include "selfupdate/child.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <regex>

#include "selfupdate/launcher_home.h"
#include "update/launcher_verification.h"

namespace talmora::selfupdate {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// By the launcher's own flag rules: whatever makes the launcher end without its window.
TEST(Headless, WhichArgumentsAskForARunWithoutWindow) {
  // Parsing must match the launcher's: one or two dashes are alike, a value follows "=" or is the
  // next argument, and "--" or a plain argument ends the flags. In {"-env", "qa", "-help"}, qa is
  // taken as the value of -env, so -help is still seen. Malformed flags count as headless because
  // the launcher ends with them.
  struct Case {
    std::vector<std::string> args;
    bool headless;
  } cases[] = {
      {{"-action", "install"}, true},
      {{"--version"}, true},
      {{"-version=true"}, true},
      {{"--version=1"}, true},
      {{"-version=false"}, false},
      {{"-action=check"}, true},
      {{"--action=play"}, true},
      {{"--action", "check"}, true},
      {{"-action="}, false},  // an empty action opens the window
      {{"-h"}, true},
      {{"-env", "qa", "-help"}, true},
      {{"-v"}, true},            // refused: the launcher prints its usage, status 2
      {{"-Action", "x"}, true},  // refused as well: flags are case-sensitive
      {{"-actions"}, true},
      {{"-env"}, true},            // a flag without its value
      {{"-version=maybe"}, true},  // a malformed boolean
      {{"--", "-action"}, false},
      {{"play", "-action", "check"}, false},  // flags end at the first other argument
      {{}, false},
      {{"-env", "qa"}, false},
      {{"-env", "staging"}, false},  // a valid command line; the launcher itself refuses the value
      {{"-no-self-update", "-dir=/tmp/x"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(headless(c.args), c.headless) << ::testing::PrintToString(c.args);
  }
}

TEST(Command, ArgumentsAndAFreshHandshakeEnvironment) {
  ::setenv("TALMORA_READY_TOKEN", "planted", 1);
  ::setenv("TALMORA_LAUNCHER_HOME", "/elsewhere", 1);
  // Called while the planted variables are set, so that it has something to replace. They are
  // unset right afterwards to keep them from later tests.
  auto spec = command("/home/t", "0123", {"-env", "qa"},
                      {"/home/t/app",
                       [] {
                         // Only Entry is filled in: it names the executable under the build's
                         // directory.
                         release::Manifest m;
                         m.Entry = "talmora-launcher-ui";
                         return m;
                       }()},
                      platform::FileRef(42));
  ::unsetenv("TALMORA_READY_TOKEN");
  ::unsetenv("TALMORA_LAUNCHER_HOME");
  EXPECT_EQ(spec.executable, "/home/t/app/talmora-launcher-ui");
  // 42 is just a recognisable number here; nothing is started or read through it.
  EXPECT_EQ(spec.executable_file.native(), 42) << "the verified entry is what starts";
  // The launcher's own -config comes before the caller's arguments.
  EXPECT_EQ(spec.args,
            (std::vector<std::string>{"-config", "/home/t/launcher.json", "-env", "qa"}));
  std::vector<std::string> handshake;
  // Keeps only the TALMORA_ entries, as the rest depends on the machine. The exact comparison then
  // shows that each planted value is gone and neither name appears twice.
  for (const auto& entry : spec.environment) {
    if (entry.starts_with("TALMORA_")) handshake.push_back(entry);
  }
  EXPECT_EQ(handshake, (std::vector<std::string>{"TALMORA_LAUNCHER_HOME=/home/t",
                                                 "TALMORA_READY_TOKEN=0123"}));
  EXPECT_TRUE(spec.inherit_stdio);
}

// Each test gets its own launcher home. Start makes a build, verifies it and runs it with a
// confirmation callback that the test controls.
class RunChildTest : public ::testing::Test {
 protected:
  // One start of a build that behaves as `conf` says; counts the confirmations.
  ChildOutcome Start(std::map<std::string, std::string> conf,
                     std::chrono::milliseconds ready = 1500ms) {
    // Always the same directory name, so a test with several cases makes build-a anew for each.
    auto build = home_.MakeBuild(home_.state("releases/build-a"), "1.2.0", 7, std::move(conf));
    fs::create_directories(home_.state("health"));
    // entry keeps the verified file open until runChild has returned. The check is not an
    // assertion because this function returns a value; a failed one passes an empty FileRef on.
    auto entry = update::OpenVerifiedLauncher(home_.home(), build.Directory, build.Manifest);
    EXPECT_TRUE(entry) << entry.error().message();
    // The child has `ready` to write a valid health file, and 300 ms is the delay before a running
    // child is confirmed.
    return runChild(
        home_.home(), {"-x"}, ready, 300ms,
        [this](const LauncherCandidate&) -> Status {
          // Counted before returning, so a confirmation that fails counts as well.
          ++confirmations_;
          return confirm_result_;
        },
        build, entry ? entry->get() : platform::FileRef());
  }

  testing::LauncherHome home_;
  int confirmations_ = 0;
  // Success unless a test sets an error.
  Status confirm_result_;
};

TEST_F(RunChildTest, OutcomesOfEveryKindOfChild) {
  // A child staying 700 ms outlives the 300 ms delay and is confirmed while running. One that
  // exits at once is still confirmed after writing its file if its status is 0 or 23, but not with
  // 5. Those staying 5 s with an invalid file run into the 1500 ms limit and give status 1.
  struct Case {
    std::string name;
    std::map<std::string, std::string> conf;
    int status;
    bool confirmed;
    std::string error;  // "" for none
  } cases[] = {
      {"healthy, exits 0 later", {{"stay_ms", "700"}}, 0, true, ""},
      {"healthy, asks for a restart",
       {{"stay_ms", "700"}, {"exit", "23"}},
       23,
       true,
       "exit status 23"},
      {"writes and exits 0 at once", {}, 0, true, ""},
      {"writes and exits 23 at once", {{"exit", "23"}}, 23, true, "exit status 23"},
      {"writes and exits 5 at once", {{"exit", "5"}}, 5, false, "exit status 5"},
      {"exits 0 without a file",
       {{"health", "none"}},
       1,
       false,
       "launcher exited without a valid health confirmation"},
      {"trailing line feed",
       {{"health", "trailing-newline"}, {"stay_ms", "5000"}},
       1,
       false,
       "launcher did not become ready"},
      {"another version",
       {{"health", "other-version"}, {"stay_ms", "5000"}},
       1,
       false,
       "launcher did not become ready"},
      {"sequence 07",
       {{"health", "padded-sequence"}, {"stay_ms", "5000"}},
       1,
       false,
       "launcher did not become ready"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture is shared by all cases, so the count starts again for each.
    confirmations_ = 0;
    auto outcome = Start(c.conf);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.confirmed, c.confirmed);
    EXPECT_EQ(confirmations_, c.confirmed ? 1 : 0);
    EXPECT_EQ(outcome.error ? outcome.error->message() : "", c.error);
    // Holds for rejected files and for children that never wrote one, not just for confirmed
    // starts.
    EXPECT_TRUE(fs::is_empty(home_.state("health"))) << "no health file is left";
  }
}

TEST_F(RunChildTest, ConfirmationWaitsForTheDelayAndAFailedOneEndsTheChild) {
  // Written after 100 ms and alive for 5 s: confirmed only after the 300 ms delay, never sooner.
  auto started = std::chrono::steady_clock::now();
  // The callback reports this error, which must come back unchanged in the outcome and turn a
  // healthy child into status 1.
  confirm_result_ = Fail("disk full");
  ::setenv("TALMORA_READY_TOKEN", "planted", 1);
  auto outcome = Start({{"write_after_ms", "100"}, {"stay_ms", "5000"}});
  ::unsetenv("TALMORA_READY_TOKEN");
  auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(outcome.status, 1);
  EXPECT_FALSE(outcome.confirmed);
  EXPECT_EQ(outcome.error->message(), "disk full");
  // 100 ms until the file is written plus the 300 ms delay.
  EXPECT_GE(took, 400ms) << "confirmed before the delay";
  // Below the child's own 5 s, so returning this early means that it was ended.
  EXPECT_LT(took, 4900ms) << "the child, alive for 5 s, was ended rather than waited for";
  // The stand-in got a fresh token, not the one in the supervisor's own environment.
  const std::string log = platform::ReadFile(home_.home() + "/starts.log").value();
  // A log line holds the build's name, the token and the arguments. The word planted is not 32
  // hexadecimal digits, so an inherited token would not match.
  EXPECT_TRUE(std::regex_search(log, std::regex("^build-a [0-9a-f]{32} -config ")));
}

TEST_F(RunChildTest, AnEntryThatCannotRunIsAStartError) {
  auto build = home_.MakeBuild(home_.state("releases/build-a"), "1.2.0", 7);
  const std::string entry = build.Directory + "/" + build.Manifest.Entry;
  struct Case {
    std::string name;
    // Prepares the broken entry and returns a descriptor for it, or -1 when there is no file to
    // open.
    std::function<int()> open;
    std::string error;
  } cases[] = {
      {"no such file",
       [&] {
         // The entry stays removed after this case; the next one writes it again.
         fs::remove(entry);
         return -1;
       },
       "no such file or directory"},
      {"not executable",
       [&] {
         testing::WriteFile(entry, "plain text");
         // Readable but not executable: opening it below works, and only the start is refused.
         fs::permissions(entry, fs::perms::owner_read | fs::perms::owner_write);
         return ::open(entry.c_str(), O_RDONLY | O_CLOEXEC);
       },
       "permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = c.open();
    auto outcome = runChild(
        home_.home(), {}, 1s, 100ms, [](const LauncherCandidate&) -> Status { return {}; }, build,
        platform::FileRef(fd));
    // The descriptor belongs to the test and must stay open until runChild has returned.
    if (fd >= 0) ::close(fd);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_FALSE(outcome.confirmed);
    ASSERT_TRUE(outcome.error);
    // Only a part is compared, so the message may say more around the system's error text.
    EXPECT_NE(outcome.error->message().find(c.error), std::string::npos)
        << outcome.error->message();
  }
}

// A file renamed over the entry between its verification and its start: what starts is the file
// that was hashed, never the one now under its name.
TEST_F(RunChildTest, TheVerifiedEntryStartsWhateverIsRenamedOverItsName) {
  auto build = home_.MakeBuild(home_.state("releases/build-a"), "1.2.0", 7);
  fs::create_directories(home_.state("health"));
  // Opened before the rename below: the open file still refers to the original contents after its
  // name has gone to another file.
  auto entry = update::OpenVerifiedLauncher(home_.home(), build.Directory, build.Manifest);
  ASSERT_TRUE(entry) << entry.error().message();
  const std::string impostor = home_.home() + "/impostor";
  // If this script ran, it would log its own name and write no health file, so both the
  // confirmation and the list of starts would show it.
  testing::WriteFile(impostor,
                     "#!/bin/sh\necho impostor >> \"$TALMORA_LAUNCHER_HOME/starts.log\"\n");
  fs::permissions(impostor, fs::perms::owner_all);
  // A rename replaces the name in one step and leaves the file already open through entry
  // untouched.
  fs::rename(impostor, build.Directory + "/" + build.Manifest.Entry);

  int confirmations = 0;
  auto outcome = runChild(
      home_.home(), {}, 3s, 100ms,
      [&](const LauncherCandidate&) -> Status {
        ++confirmations;
        return {};
      },
      build, entry->get());
  EXPECT_EQ(outcome.status, 0);
  EXPECT_TRUE(outcome.confirmed);
  EXPECT_EQ(confirmations, 1);
  // Exactly one start, and by the build that was verified.
  EXPECT_EQ(home_.Starts(), std::vector<std::string>{"build-a"});
}

}  // namespace
}  // namespace talmora::selfupdate
