// The supervisor loop through whole scenarios, with stand-in launcher builds as real children.
#include "selfupdate/supervise.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>

#include "platform/file_lock.h"
#include "selfupdate/launcher_candidates.h"
#include "selfupdate/launcher_home.h"
#include "selfupdate/records.h"

namespace talmora::selfupdate {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kNoPayload =
    "no healthy launcher payload; reinstall the launcher (game data is untouched)";

class SuperviseTest : public ::testing::Test {
 protected:
  // digest_ must hold the result of Ship by now; with the initial "none" the shipped build cannot
  // match.
  SuperviseResult Supervise(std::vector<std::string> args = {}) {
    return supervise(home_.home(), digest_, args, 3s, 150ms);
  }
  static std::string Key(const LauncherCandidate& c) { return candidateKey(c.Manifest); }
  // A checkpoint naming `good`, as an earlier run would have left it.
  void Confirmed(const LauncherCandidate& good, int64_t highest) {
    testing::WriteFile(home_.state("confirmed.json"), EncodeCheckpoint({highest, good}));
  }
  // Gives "" when there is no error, so it can be printed beside any status.
  static std::string Error(const SuperviseResult& r) { return r.error ? r.error->message() : ""; }

  testing::LauncherHome home_;
  std::string digest_ = "none";
};

TEST_F(SuperviseTest, FreshInstallConfirmsTheShippedBuild) {
  digest_ = home_.Ship("1.0.0", 10);
  // Ordinary arguments leave the run a desktop one with handshake and records; compare "-action"
  // in the headless test.
  auto result = Supervise({"-env", "qa"});
  EXPECT_EQ(result.status, 0) << Error(result);
  EXPECT_EQ(home_.Starts(), std::vector<std::string>{"app"});
  auto checkpoint = DecodeCheckpoint(home_.Record("confirmed.json")).value();
  EXPECT_EQ(checkpoint.Highest, 10);
  EXPECT_EQ(checkpoint.Good, home_.shipped());
  // The attempt record marks a start whose outcome is open, so it must be gone once the run has
  // ended; otherwise the next run would take it for an interrupted one.
  EXPECT_FALSE(fs::exists(home_.state("attempt.json")));
}

TEST_F(SuperviseTest, AFailingShippedBuildIsProtectedAndReported) {
  // Settings given here win, because MakeBuild adds its defaults just for keys that are missing.
  digest_ = home_.Ship("1.0.0", 10, {{"health", "none"}, {"exit", "5"}});
  auto result = Supervise();
  EXPECT_EQ(result.status, 5);
  EXPECT_EQ(Error(result), "exit status 5");
  EXPECT_EQ(home_.Record("failed.json"), "<none>");
  EXPECT_EQ(home_.Record("confirmed.json"), "<none>");
  EXPECT_FALSE(fs::exists(home_.state("attempt.json")));
}

TEST_F(SuperviseTest, AFailingStagedBuildFallsBackToTheGoodOneAndIsNeverStartedAgain) {
  digest_ = home_.Ship("1.0.0", 10);
  auto good = home_.Staged("12", "1.2.0", 12);
  auto broken = home_.Staged("13", "1.3.0", 13, {{"health", "none"}, {"exit", "1"}});
  // 13 is the current build and is tried first; 12 is both the previous and the confirmed one.
  home_.Stage(broken, good);
  Confirmed(good, 12);
  auto result = Supervise();
  // The status is that of the fallback that came up, not the 1 of the broken build.
  EXPECT_EQ(result.status, 0) << Error(result);
  EXPECT_EQ(home_.Starts(), (std::vector<std::string>{"build-13", "build-12"}));
  EXPECT_EQ(home_.Record("failed.json"), "{\"" + Key(broken) + "\":true}");

  // The second run reads the failure recorded by the first. The log keeps growing over both runs,
  // so the one added entry shows that 13 was not tried.
  ASSERT_EQ(Supervise().status, 0);
  EXPECT_EQ(home_.Starts(), (std::vector<std::string>{"build-13", "build-12", "build-12"}));
}

// A start can fail for reasons of the start itself (a bad flag, no usable display, an install_dir
// that cannot be made), which any build would fail the same way: a build is blamed only when a
// fallback comes up in the same run.
TEST(SuperviseBlame, ABuildIsRecordedFailedOnlyWhenAFallbackComesUp) {
  using Conf = std::map<std::string, std::string>;
  const Conf fails{{"health", "none"}, {"exit", "2"}};
  // A confirmed good build is the end of the line: in the second case 13 fails too, and app is not
  // tried. Without a confirmation the shipped build comes last, giving 14, 13, app. It also steps
  // in when the confirmed build has disappeared, as in the last case.
  struct Case {
    std::string name;
    Conf newest, previous, shipped;
    bool confirmed_good;  // the previous staged build is the confirmed good one
    bool good_gone;       // ...and its directory has disappeared
    int status;
    std::string error;
    // `blamed` holds bare sequences; the loop below turns them into full keys.
    std::vector<std::string> starts, blamed;
  } cases[] = {
      {"the good build comes up",
       fails,
       {},
       {},
       true,
       false,
       0,
       "",
       {"build-14", "build-13"},
       {"14"}},
      {"the good build fails the same way",
       fails,
       fails,
       {},
       true,
       false,
       2,
       "exit status 2",
       {"build-14", "build-13"},
       {}},
      {"the shipped build before any confirmation fails the same way",
       fails,
       fails,
       fails,
       false,
       false,
       2,
       "exit status 2",
       {"build-14", "build-13", "app"},
       {}},
      {"two new builds fail, the shipped build comes up",
       fails,
       fails,
       {},
       false,
       false,
       0,
       "",
       {"build-14", "build-13", "app"},
       {"13", "14"}},
      {"the good build is gone and the shipped build fails the same way",
       fails,
       {},
       fails,
       true,
       true,
       2,
       "exit status 2",
       {"build-14", "app"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A home for each case, so that no record or logged start reaches the next one.
    testing::LauncherHome home;
    const std::string digest = home.Ship("1.0.0", 10, c.shipped);
    auto newest = home.Staged("14", "1.4.0", 14, c.newest);
    auto previous = home.Staged("13", "1.3.0", 13, c.previous);
    home.Stage(newest, previous);
    if (c.confirmed_good) {
      testing::WriteFile(home.state("confirmed.json"), EncodeCheckpoint({13, previous}));
    }
    // Done after both records have been written, so they still name the missing directory.
    if (c.good_gone) fs::remove_all(previous.Directory);
    auto result = supervise(home.home(), digest, {}, 3s, 150ms);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.error ? result.error->message() : "", c.error);
    EXPECT_EQ(home.Starts(), c.starts);
    // When nobody is blamed the file must be absent, not hold an empty set.
    std::string failed = "<none>";
    if (!c.blamed.empty()) {
      FailureSet expected;
      for (const auto& sequence : c.blamed) {
        // Rebuilds the key from the sequence: "14" gives "4" and so
        // "14:launcher/talmora-launcher-1.4.0.zip". This holds while sequence 1N goes with version
        // 1.N.0, as in the builds above.
        expected[sequence + ":launcher/talmora-launcher-1." + sequence.substr(1) + ".0.zip"] = true;
      }
      failed = EncodeFailureSet(expected);
    }
    EXPECT_EQ(home.Record("failed.json"), failed);
    EXPECT_FALSE(fs::exists(home.state("attempt.json")));
    // Suspects are held back only until the run shows who was at fault; whatever the verdict, none
    // may remain, or Check would go on refusing that build.
    EXPECT_FALSE(fs::exists(home.state("suspect.json")));
  }
}

// Records name builds by key, not by place: a staged copy with the shipped build's key is the
// shipped build, and blaming it would leave nothing to start before any confirmation.
TEST_F(SuperviseTest, TheShippedBuildsKeyIsProtectedWhereverItLies) {
  digest_ = home_.Ship("1.0.0", 10);
  auto copy = home_.Staged("10", "1.0.0", 10, {{"health", "none"}, {"exit", "2"}});
  auto newer = home_.Staged("11", "1.1.0", 11);
  home_.Stage(copy, newer);
  ASSERT_EQ(Key(copy), Key(home_.shipped()));
  auto result = Supervise();
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(Error(result), "exit status 2");
  // The failure of a protected build ends the run: neither build-11 nor app is tried.
  EXPECT_EQ(home_.Starts(), std::vector<std::string>{"build-10"});
  EXPECT_EQ(home_.Record("failed.json"), "<none>");
  EXPECT_FALSE(fs::exists(home_.state("attempt.json")));
}

TEST_F(SuperviseTest, BelowTheFloorFailedKeysAndInvalidPlacesAreSkippedSilently) {
  digest_ = home_.Ship("1.0.0", 10);
  auto good = home_.Staged("14", "1.4.0", 14);
  auto older = home_.Staged("13", "1.3.0", 13);
  // 13 is the current build, yet the floor of 14 rules it out, and the good build is started
  // straight away.
  home_.Stage(older, good);
  Confirmed(good, 14);
  ASSERT_EQ(Supervise().status, 0);
  EXPECT_EQ(home_.Starts(), std::vector<std::string>{"build-14"}) << "13 is below the floor";

  // The good build recorded elsewhere (another home) no longer qualifies; failed "false"
  // entries block nothing.
  auto moved = good;
  // The path has the right shape but lies under another home, so it fails the same test as the
  // "/g" row of ValidCandidate.
  moved.Directory = "/elsewhere/.launcher/releases/build-14";
  Confirmed(moved, 14);
  testing::WriteFile(home_.state("failed.json"), "{\"" + Key(home_.shipped()) + "\":false}");
  // No previous build this time, so installed.json does not bring build-14 back in. With 13 still
  // below the floor, the shipped build is what remains.
  home_.Stage(older);
  ASSERT_EQ(Supervise().status, 0);
  EXPECT_EQ(home_.Starts().back(), "app");
}

TEST_F(SuperviseTest, EightRestartsAndNoMore) {
  // The child comes up healthy and then exits with 23, upon which the supervisor starts it again.
  digest_ = home_.Ship("1.0.0", 10, {{"exit", "23"}});
  auto result = Supervise();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(Error(result), "too many launcher restarts");
  // The eight are starts in all, the first one included.
  EXPECT_EQ(home_.Starts().size(), 8u);
}

TEST_F(SuperviseTest, ASecondSupervisorIsRefusedAlsoHeadless) {
  digest_ = home_.Ship("1.0.0", 10);
  fs::create_directories(home_.state(""));
  // Held until the test ends, and by this very process: the lock has to conflict between two
  // openings of the file, not just between two processes.
  auto held = platform::OpenLockFile(home_.state("boot.lock"));
  ASSERT_TRUE(held && platform::Lock(*held));
  for (const auto& args : {std::vector<std::string>{}, {"-action", "check"}}) {
    auto result = Supervise(args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(Error(result), "another launcher is already open");
  }
  // The refusal comes before any child is started, with either set of arguments.
  EXPECT_TRUE(home_.Starts().empty());
}

TEST_F(SuperviseTest, HeadlessRunsOnceWithoutHandshakeOrRecords) {
  // The child does not confirm its health, which would count as a failure in a desktop run; here
  // its exit status is simply passed on.
  digest_ = home_.Ship("1.0.0", 10, {{"health", "none"}, {"exit", "3"}});
  auto result = Supervise({"-action", "check"});
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(Error(result), "exit status 3");
  EXPECT_EQ(home_.Starts(), std::vector<std::string>{"app"});
  // Not even the attempt is noted, so a headless run cut short cannot be held against the build.
  for (const char* record : {"attempt.json", "confirmed.json", "failed.json"}) {
    EXPECT_FALSE(fs::exists(home_.state(record))) << record;
  }
}

TEST_F(SuperviseTest, AnInterruptedAttemptIsFailedUnlessProtected) {
  digest_ = home_.Ship("1.0.0", 10);
  auto good = home_.Staged("12", "1.2.0", 12);
  auto fresh = home_.Staged("13", "1.3.0", 13);
  home_.Stage(fresh, good);
  Confirmed(good, 12);
  // The good build was running when the supervisor died: nothing is held against it.
  testing::WriteFile(home_.state("attempt.json"), EncodeAttempt(Key(good)));
  // 13 is marked failed beforehand; otherwise it would be started ahead of the good build and blur
  // the result.
  testing::WriteFile(home_.state("failed.json"), "{\"" + Key(fresh) + "\":true}");
  ASSERT_EQ(Supervise().status, 0);
  // Unchanged: the interrupted good build has not been added.
  EXPECT_EQ(home_.Record("failed.json"), "{\"" + Key(fresh) + "\":true}");
  EXPECT_EQ(home_.Starts(), std::vector<std::string>{"build-12"});

  // Build 14 was running unconfirmed: it is failed and the good build starts instead.
  auto newer = home_.Staged("14", "1.4.0", 14);
  // The failure set from the first half is still in place; 14 is new to it and above the floor of
  // 12.
  home_.Stage(newer, good);
  testing::WriteFile(home_.state("attempt.json"), EncodeAttempt(Key(newer)));
  ASSERT_EQ(Supervise().status, 0);
  EXPECT_EQ(home_.Starts().back(), "build-12");
  // at() throws if the key is absent, so this demands an entry that is present and true.
  EXPECT_TRUE(DecodeFailureSet(home_.Record("failed.json")).value().at(Key(newer)));
}

TEST_F(SuperviseTest, BrokenRecordsEndTheRun) {
  digest_ = home_.Ship("1.0.0", 10);
  struct Case {
    std::string file, content, error;
  } cases[] = {
      {"failed.json", "null", "invalid launcher failure record"},
      {"failed.json", std::string(kMaxRecordBytes + 1, ' '), "launcher state exceeds limit"},
      {"confirmed.json", "{", "invalid JSON"},
      {"attempt.json", "7", "json: cannot unmarshal number into value of type string"},
  };
  for (const auto& c : cases) {
    // Wipes the whole state folder, so the record written next is the only one there. Absent
    // records are fine, as a fresh install shows, and the error must come from this file.
    fs::remove_all(home_.state(""));
    fs::create_directories(home_.state(""));
    testing::WriteFile(home_.state(c.file), c.content);
    auto result = Supervise();
    EXPECT_EQ(result.status, 1) << c.error;
    // The record and the way out are named, around the decoder's own words.
    EXPECT_TRUE(Error(result).starts_with("damaged launcher record " + home_.state(c.file) + " (" +
                                          c.error))
        << Error(result);
    EXPECT_TRUE(Error(result).ends_with(
        "); reinstall the launcher to reset its records (game data is untouched)"))
        << Error(result);
  }
  // A folder where a record belongs cannot be read, nor replaced or removed when its turn comes.
  for (const std::string file : {"confirmed.json", "failed.json", "attempt.json", "suspect.json"}) {
    fs::remove_all(home_.state(""));
    // Creates a directory under the record's own name.
    fs::create_directories(home_.state(file));
    auto result = Supervise();
    EXPECT_EQ(result.status, 1) << file;
    EXPECT_TRUE(Error(result).starts_with("damaged launcher record " + home_.state(file) + " ("))
        << Error(result);
  }
  // starts.log lies in the home itself, outside the folder wiped above, so this covers all the
  // cases of both loops.
  EXPECT_TRUE(home_.Starts().empty());
}

TEST_F(SuperviseTest, HostileHomesStartNothing) {
  struct Case {
    std::string name;
    std::function<void(testing::LauncherHome&)> spoil;
  } cases[] = {
      {"bundle.json with one more line break",
       [](testing::LauncherHome& h) {
         // The added line break leaves the JSON meaning the same, but the digest is taken over the
         // exact bytes.
         testing::WriteFile(h.home() + "/app/bundle.json",
                            platform::ReadFile(h.home() + "/app/bundle.json").value() + "\n");
       }},
      {"a listed file is a directory",
       [](testing::LauncherHome& h) {
         fs::remove(h.home() + "/app/UI-NOTICES.txt");
         fs::create_directory(h.home() + "/app/UI-NOTICES.txt");
       }},
      {"a listed file is a FIFO",
       [](testing::LauncherHome& h) {
         fs::remove(h.home() + "/app/UI-NOTICES.txt");
         // Opening a FIFO for reading normally blocks until a writer appears, so the supervisor
         // has to notice the file type rather than just read the file.
         ASSERT_EQ(::mkfifo((h.home() + "/app/UI-NOTICES.txt").c_str(), 0600), 0);
       }},
      {"one changed byte",
       [](testing::LauncherHome& h) {
         std::string entry = h.home() + "/app/" + h.shipped().Manifest.Entry;
         std::string binary = platform::ReadFile(entry).value();
         // Flips one bit in the middle. The size stays the same, so the hash alone can tell.
         binary[binary.size() / 2] ^= 1;
         testing::WriteFile(entry, binary);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LauncherHome home;
    std::string digest = home.Ship("1.0.0", 10);
    // Spoiled after Ship, so the digest still describes the intact build.
    c.spoil(home);
    auto result = supervise(home.home(), digest, {}, 3s, 150ms);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(Error(result), kNoPayload);
    EXPECT_TRUE(home.Starts().empty());
  }

  // A shipped manifest, matching its digest, whose entry lies outside "app".
  {
    testing::LauncherHome escaping;
    escaping.Ship("1.0.0", 10);
    auto manifest = escaping.shipped().Manifest;
    // Taken before Entry changes, since the map is keyed by the old name.
    const release::File entry = manifest.Files.at(manifest.Entry);
    manifest.Entry = "../" + manifest.Entry;
    // The entry is listed under its new path with its true size and hash, and a matching copy is
    // put there below. Apart from the path, nothing is wrong.
    manifest.Files = {{manifest.Entry, entry},
                      {"UI-NOTICES.txt", manifest.Files.at("UI-NOTICES.txt")}};
    fs::copy_file(escaping.home() + "/app/talmora-launcher-ui",
                  escaping.home() + "/talmora-launcher-ui");
    const std::string bundle = release::EncodeManifest(manifest, 2);
    testing::WriteFile(escaping.home() + "/app/bundle.json", bundle);
    // The digest is recomputed from the altered manifest, so the refusal cannot come from a
    // mismatch there.
    auto result = supervise(escaping.home(), Sha256Hex(bundle), {}, 3s, 150ms);
    EXPECT_EQ(Error(result), kNoPayload);
    EXPECT_TRUE(escaping.Starts().empty());
  }

  // A staged build whose directory is a link to a good copy elsewhere.
  testing::LauncherHome home;
  // Placed outside releases, so the link made next is the only way to reach it from there.
  auto real = home.MakeBuild(home.home() + "/elsewhere", "1.3.0", 13);
  fs::create_directory_symlink(real.Directory, home.state("releases/build-13"));
  home.Stage({home.state("releases/build-13"), real.Manifest});
  // Nothing is shipped in this home, so there is no fallback to hide a refusal.
  auto result = supervise(home.home(), "none", {}, 3s, 150ms);
  EXPECT_EQ(Error(result), kNoPayload);
  EXPECT_TRUE(home.Starts().empty());
}

// No folder between the home and a launcher file may be a link: a link anywhere on the way could
// send the supervisor to verify and start a build from outside the home.
TEST(SuperviseLinks, ALinkAnywhereBelowTheHomeStartsNothing) {
  struct Case {
    std::string name;
    std::function<void(testing::LauncherHome&)> link;
  } cases[] = {
      {".launcher/releases is a link",
       [](testing::LauncherHome& h) {
         auto real = h.MakeBuild(h.home() + "/elsewhere/build-13", "1.3.0", 13);
         // The constructor has already made a real folder here, and the link cannot be created
         // until it is gone.
         fs::remove_all(h.state("releases"));
         fs::create_directory_symlink(h.home() + "/elsewhere", h.state("releases"));
         // The recorded directory looks like a proper place in the home; one has to look at the
         // parent folder to find the link.
         h.Stage({h.state("releases/build-13"), real.Manifest});
       }},
      {"the staged build's directory is a link",
       [](testing::LauncherHome& h) {
         auto real = h.MakeBuild(h.home() + "/elsewhere", "1.3.0", 13);
         fs::create_directory_symlink(real.Directory, h.state("releases/build-13"));
         h.Stage({h.state("releases/build-13"), real.Manifest});
       }},
      {"a staged file is a link",
       [](testing::LauncherHome& h) {
         auto real = h.MakeBuild(h.home() + "/elsewhere", "1.3.0", 13);
         auto staged = h.Staged("13", "1.3.0", 13);
         // Both builds have version 1.3.0 and so the same notices text. The linked file matches
         // the manifest in size and hash, and is refused for being a link.
         fs::remove(staged.Directory + "/UI-NOTICES.txt");
         fs::create_symlink(real.Directory + "/UI-NOTICES.txt",
                            staged.Directory + "/UI-NOTICES.txt");
         h.Stage(staged);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LauncherHome home;
    c.link(home);
    auto result = supervise(home.home(), "none", {}, 3s, 150ms);
    EXPECT_EQ(result.error ? result.error->message() : "", kNoPayload);
    EXPECT_TRUE(home.Starts().empty());
  }

  // The shipped build's folder as a link to an intact copy is not used either.
  testing::LauncherHome home;
  const std::string digest = home.Ship("1.0.0", 10);
  // The files are moved, not changed, so the digest still fits and the link is the only
  // difference.
  fs::rename(home.home() + "/app", home.home() + "/app-real");
  fs::create_directory_symlink(home.home() + "/app-real", home.home() + "/app");
  auto result = supervise(home.home(), digest, {}, 3s, 150ms);
  EXPECT_EQ(result.error ? result.error->message() : "", kNoPayload);
  EXPECT_TRUE(home.Starts().empty());
}

// Whoever can write into the home or its state folder can replace what the supervisor starts.
TEST(SuperviseHome, AHomeOrStateFolderOthersCanChangeIsRefusedWithTheWayOut) {
  // The empty entry stands for the home itself.
  for (const std::string folder : {"", "/.launcher"}) {
    for (const fs::perms open : {fs::perms::others_write, fs::perms::group_write}) {
      testing::LauncherHome home;
      const std::string digest = home.Ship("1.0.0", 10);
      const std::string path = home.home() + folder;
      // Adds a single permission bit, so group and other users are tested apart, for both folders.
      fs::permissions(path, open, fs::perm_options::add);
      // A headless run is refused as well: the folder is tested whatever the arguments.
      auto result = supervise(home.home(), digest, {"-action", "check"}, 3s, 150ms);
      EXPECT_EQ(result.status, 1) << path;
      EXPECT_EQ(result.error ? result.error->message() : "",
                "launcher folder " + path +
                    " can be changed by other users; make it yours alone (chmod 700 " + path +
                    ") or reinstall the launcher");
      EXPECT_TRUE(home.Starts().empty());
      // Taking the bit away is enough for the same home to work, which shows that the refusal had
      // no other cause and left nothing behind.
      fs::permissions(path, open, fs::perm_options::remove);
      EXPECT_EQ(supervise(home.home(), digest, {"-action", "check"}, 3s, 150ms).status, 0);
      EXPECT_EQ(home.Starts().size(), 1u);
    }
  }
}

TEST(ValidCandidate, OnlyTheHomesOwnPlaces) {
  release::Manifest ours;
  ours.Platform = std::string(platform::kHostPlatform);
  release::Manifest other = ours;
  // Picks a platform that differs from the host, whichever host the test runs on.
  other.Platform = "windows-amd64" == ours.Platform ? "linux-amd64" : "windows-amd64";
  // Allowed are exactly "app" and a direct child of releases named "build-...". The path must
  // match as written: "/h/app/" with its trailing slash is refused, and so is a folder inside a
  // build.
  struct Case {
    std::string directory;
    release::Manifest manifest;
    bool valid;
  } cases[] = {
      {"/h/app", ours, true},
      {"/h/.launcher/releases/build-x", ours, true},
      {"/h/.launcher/releases/other", ours, false},
      {"/h/.launcher/releases/build-x/sub", ours, false},
      {"/g/.launcher/releases/build-x", ours, false},
      {"/h/app/", ours, false},
      {"/h/app", other, false},
  };
  for (const auto& c : cases) {
    // The test creates none of these folders, so the verdict rests on the path text and the
    // platform; file contents are a separate matter.
    EXPECT_EQ(validCandidate("/h", {c.directory, c.manifest}), c.valid) << c.directory;
  }
}

}  // namespace
}  // namespace talmora::selfupdate
