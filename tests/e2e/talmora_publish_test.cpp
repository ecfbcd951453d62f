// The publishing tool, run as a process; its repositories read by our client and by tuf-js.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "archive/chunk_index.h"
#include "base/sha256.h"
#include "platform/files.h"
#include "platform/host_platform.h"
#include "release/manifest.h"
#include "support/noise.h"
#include "support/process.h"
#include "support/strace.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace talmora {
namespace {

namespace fs = std::filesystem;

// Runs the publisher binary as a child process and judges it by exit code, exact error text and
// the files it leaves on disk. The fixture gives a test its own temporary build folder, a freshly
// initialised repository and a key directory beside it; tests then add releases, refresh, rotate,
// serve or deploy. Refusals are mostly checked by taking a map of the tree before the command and
// comparing it afterwards. Successful results are read back through independent readers: the TUF
// client binary, a Node script, Python's ZIP module, unzip, and the project's own decoders.
const std::string kPublish = TALMORA_PUBLISH_BINARY;
const std::string kTuf = TALMORA_TUF_BINARY;
const std::string kPlatform(platform::kHostPlatform);

// Every file below `dir` with its content, to show that a failure changed nothing.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  // Keys are paths relative to the directory, so two trees can be compared as maps. The iterator
  // does not descend into linked directories, and FIFOs are skipped by the regular-file test, so
  // reading cannot block on one. Empty directories, modes and times leave no trace in the map; a
  // test that cares about those has to check them itself.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), dir)] = platform::ReadFile(entry.path()).value();
    }
  }
  return files;
}

// GoogleTest builds a new fixture object for each test, so no repository, key or server passes
// from one test to the next. Tests reach the tool through the helpers here, which keep the command
// line in one place.
class TalmoraPublish : public ::testing::Test {
 protected:
  // The init call passes no key directory, so the expected output also pins the default: the
  // repository path with ".keys" appended, outside the tree that gets published. The ASSERT ends
  // set-up on failure, and GoogleTest then does not run the test body.
  void SetUp() override {
    fs::create_directories(source_ + "/data");
    testing::WriteFile(source_ + "/talmora", "#!/bin/sh\necho game\n");
    testing::WriteFile(source_ + "/data/level.pak", "level");
    auto init = Publish({"init", repo_});
    ASSERT_EQ(init.exit_code, 0) << init.err;
    EXPECT_EQ(init.out, "trusted root: " + repo_ + "/metadata/1.root.json\nsigning keys: " + keys_ +
                            " (keep root.pem offline)\n");
  }
  // Blocks until the tool has exited, so a command that keeps running, such as an accepted serve,
  // has to be started another way; ServeFor does that with a time limit.
  testing::ProcessResult Publish(const std::vector<std::string>& args) {
    return testing::RunProcess(kPublish, args);
  }
  // The build folder is the last, positional argument. The default entry is the script that SetUp
  // writes into that folder; a name that is not in the folder is refused by the tool, as the
  // bad-input cases show.
  testing::ProcessResult AddGame(const std::string& env, const std::string& version,
                                 const std::string& entry = "talmora") {
    return Publish(
        {"add-game", repo_, "--env", env, "--version", version, "--entry", entry, source_});
  }

  // talmora-tuf, provisioned with version 1 of the root, refreshing from the served repository.
  testing::ProcessResult RefreshFromFirstRoot(const std::string& metadata_dir) {
    // The server has to outlive the refresh below, so it is a local of this function and not of a
    // narrower block.
    testing::TestServer server(repo_);
    auto init = testing::RunProcess(
        kTuf, {"--metadata-dir", metadata_dir, "init", repo_ + "/metadata/1.root.json"});
    // A failed init is handed back as the result, so the caller's check prints its error instead
    // of that of a refresh without a trusted root.
    if (init.exit_code != 0) return init;
    return testing::RunProcess(kTuf, {"--metadata-dir", metadata_dir, "--metadata-url",
                                      server.url() + "/metadata", "refresh"});
  }

  // `talmora-publish serve` of the repository for `lifetime`, answering once this returns; its
  // loopback port.
  int ServeFor(std::chrono::seconds lifetime) {
    // The port is chosen here and not by the tool, because the test must know it without parsing
    // the output of a process that is still running.
    const int port = testing::FreeLoopbackPort();
    // RunProcess returns only when its process ends, hence the thread. Port and lifetime are
    // captured by value since this function returns first; the repository path is read through the
    // fixture, which must therefore outlive the thread.
    serving_ = std::jthread([this, port, lifetime] {
      testing::ProcessOptions options;
      // Serve does not end by itself, so this limit is what lets the thread finish. The time also
      // covers start-up and the polling below, so a test must fit its requests into what remains.
      options.kill_after = lifetime;
      testing::RunProcess(kPublish, {"serve", repo_, "--port", std::to_string(port)}, options);
    });
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(std::chrono::milliseconds(200));
    // Polls until any HTTP answer arrives, whatever its status. The pauses add up to at most 50
    // times 40 ms, that is 2 s, besides the time spent connecting. If no answer comes, the port is
    // returned anyway and the test's own first request fails.
    for (int i = 0; i < 50 && !client.Get("/metadata/timestamp.json"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    return port;
  }

  // Declared first because the paths below are initialised from it, and members are initialised in
  // order of declaration.
  testing::TempDir dir_;
  std::string repo_ = dir_ / "repo";
  std::string keys_ = dir_ / "repo.keys";
  std::string source_ = dir_ / "source";
  // Declared last, so it is destroyed first: its destructor joins the serving thread while the
  // strings and the directory that thread uses still exist. A test that called ServeFor therefore
  // ends only when the serve process has been killed or has ended.
  std::jthread serving_;
};

// Looks at what SetUp's init left behind, then at two further inits that must be refused: one over
// an existing repository and one whose key directory lies inside the tree to be published.
TEST_F(TalmoraPublish, KeysArePrivateNeverPrintedAndNeverInThePublishedTree) {
  // The mask keeps the nine permission bits, so that set-id and sticky bits do not affect the
  // comparison: 0700 for the directory here, 0600 for the files below.
  EXPECT_EQ(fs::status(keys_).permissions() & fs::perms::all, fs::perms::owner_all);
  int keys = 0;
  for (const auto& entry : fs::directory_iterator(keys_)) {
    ++keys;
    EXPECT_EQ(fs::status(entry).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
  }
  // The count also keeps the loop above honest, since it would pass without checking anything on
  // an empty directory.
  EXPECT_EQ(keys, 4);
  for (const auto& entry : fs::recursive_directory_iterator(repo_)) {
    EXPECT_FALSE(entry.path().string().ends_with(".pem")) << entry.path();
  }
  EXPECT_EQ(Publish({"init", repo_}).err, "a repository already exists in " + repo_ + "\n");
  auto inside = Publish({"init", dir_ / "other", "--keys", dir_ / "other/keys"});
  EXPECT_EQ(inside.exit_code, 1);
  EXPECT_EQ(inside.err, "the key directory " + (dir_ / "other/keys") +
                            " must not be inside the published repository " + (dir_ / "other") +
                            "\n");
  // The refusal has to come before the key directory is created; otherwise a failed init would
  // leave keys in a place meant for publishing.
  EXPECT_FALSE(fs::exists(dir_ / "other/keys"));
}

// Recreates the layout by moving the key directory into the repository, runs four commands against
// it, then follows the advice in the error message and expects the repository to work again.
TEST_F(TalmoraPublish, KeysInsideAnOldRepositoryStopEveryCommandWithTheWayOut) {
  fs::rename(keys_, repo_ + "/keys");
  const std::string message = "signing keys inside the published repository: " + repo_ +
                              "/keys; move them out with: mv " + repo_ + "/keys " + keys_ + "\n";
  // Taken after the move, so the map includes the keys. An automatic move or deletion of them by a
  // refused command would show up as a difference.
  const auto before = Snapshot(repo_);
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"add-game", repo_, "--env", "prod", "--version",
                                              "1.0.0", "--entry", "talmora", source_},
                                             {"refresh", repo_},
                                             {"rotate", repo_},
                                             {"serve", repo_, "--port", "0"}}) {
    auto result = Publish(args);
    EXPECT_EQ(result.exit_code, 1) << args[0];
    EXPECT_EQ(result.err, message) << args[0];
  }
  // One comparison after the loop is enough for the four commands, because a change made by an
  // earlier one would still be there.
  EXPECT_EQ(Snapshot(repo_), before);
  fs::rename(repo_ + "/keys", keys_);  // the way out it names
  EXPECT_EQ(Publish({"refresh", repo_}).exit_code, 0);
}

// Publishes the same build for two environments, has two separate TUF clients fetch from the
// served result, and finally compares the two archives byte by byte.
TEST_F(TalmoraPublish, RepositoryIsReadByOurClientAndByTufJs) {
  ASSERT_EQ(AddGame("prod", "1.0.0").exit_code, 0);
  ASSERT_EQ(AddGame("qa", "1.0.0-qa").exit_code, 0);
  testing::TestServer server(repo_);
  // The environment is part of the target name for qa, while prod targets sit directly under
  // "game/", as in "game/talmora-1.0.0.zip".
  const std::string manifest_target = "game/qa/" + kPlatform + ".json";

  // Trust starts from version 1 of the root, taken from disk and not from the server; the download
  // below verifies what it fetches from that starting point.
  ASSERT_EQ(testing::RunProcess(
                kTuf, {"--metadata-dir", dir_ / "ours", "init", repo_ + "/metadata/1.root.json"})
                .exit_code,
            0);
  auto ours = testing::RunProcess(
      kTuf, {"--metadata-dir", dir_ / "ours", "--metadata-url", server.url() + "/metadata",
             "--target-name", manifest_target, "--target-base-url", server.url() + "/targets",
             "--target-dir", dir_ / "ours-targets", "download"});
  ASSERT_EQ(ours.exit_code, 0) << ours.err;
  // The client prints the path of the downloaded file and a newline; dropping the last character
  // leaves the path.
  auto manifest = platform::ReadFile(ours.out.substr(0, ours.out.size() - 1)).value();
  EXPECT_NE(manifest.find("\"version\": \"1.0.0-qa\""), std::string::npos) << manifest;

  fs::create_directories(dir_ / "js");
  fs::create_directories(dir_ / "js-targets");
  // The JavaScript client gets the same starting trust as ours, placed as root.json in its own
  // metadata directory, so neither client benefits from what the other has stored.
  fs::copy_file(repo_ + "/metadata/1.root.json", dir_ / "js/root.json");
  for (const std::string& target : {manifest_target, std::string("game/qa/talmora-1.0.0-qa.zip")}) {
    auto theirs =
        testing::RunProcess("/usr/bin/env", {"node", TALMORA_TUF_TOOLS "/tufjs-refresh.js",
                                             dir_ / "js", server.url() + "/metadata", target,
                                             server.url() + "/targets", dir_ / "js-targets"});
    EXPECT_EQ(theirs.exit_code, 0) << target << ": " << theirs.err;
  }
  // The same content packs into the same bytes, whichever environment it is published for.
  auto prod_zips = Snapshot(repo_ + "/targets/game");
  std::string prod_zip, qa_zip;
  for (const auto& [name, content] : prod_zips) {
    // Stored names begin with a digest, as in "<digest>.talmora-1.0.0.zip", so only the end is
    // compared. The leading dot and the full suffix keep the prod name from matching the qa
    // archive, whose name ends in "-1.0.0-qa.zip".
    if (name.ends_with(".talmora-1.0.0.zip")) prod_zip = content;
    if (name.ends_with(".talmora-1.0.0-qa.zip")) qa_zip = content;
  }
  // Without this check, two archives that were not found would compare as equal empty strings. The
  // equality below also shows that the version text does not enter the archive, since the two
  // releases carry different versions.
  EXPECT_FALSE(prod_zip.empty());
  EXPECT_EQ(prod_zip, qa_zip);
}

// One version of the game for both platforms: two manifests, two archives, each manifest naming
// its own; a platform the launchers do not know is refused before anything is packed.
TEST_F(TalmoraPublish, AGameBuildForEachPlatformIsItsOwnManifestAndArchive) {
  // Both runs use the same version and environment, so the second must add to the first and not
  // replace it.
  for (const char* platform : {"linux-amd64", "windows-amd64"}) {
    auto added = Publish({"add-game", repo_, "--env", "qa", "--version", "1.0.0", "--platform",
                          platform, "--entry", "talmora", source_});
    ASSERT_EQ(added.exit_code, 0) << added.err;
  }
  const auto targets = Snapshot(repo_ + "/targets/game/qa");
  std::map<std::string, std::string> manifests;
  for (const auto& [name, content] : targets) {
    // Cuts the digest off the stored name: "<digest>.linux-amd64.json" becomes "linux-amd64.json".
    // The digest is hexadecimal, so the first dot is the one that follows it.
    if (name.ends_with("-amd64.json")) manifests[name.substr(name.find('.') + 1)] = content;
  }
  ASSERT_EQ(manifests.size(), 2u);
  // The Linux archive carries no platform in its name while the Windows one does; that difference
  // is what keeps two builds of one version apart.
  for (const auto& [platform, archive] :
       {std::pair{"linux-amd64", "game/qa/talmora-1.0.0.zip"},
        std::pair{"windows-amd64", "game/qa/talmora-1.0.0-windows-amd64.zip"}}) {
    auto manifest = release::DecodeManifest(manifests[std::string(platform) + ".json"]);
    ASSERT_TRUE(manifest) << platform;
    EXPECT_EQ(manifest->Platform, platform);
    EXPECT_EQ(manifest->Archive, archive);
  }

  const auto before = Snapshot(repo_);
  // Version 1.0.1 has not been published, so the unknown platform is the only new reason for a
  // refusal. The message is the one that a bad version gets too.
  auto refused = Publish({"add-game", repo_, "--env", "qa", "--version", "1.0.1", "--platform",
                          "macos-arm64", "--entry", "talmora", source_});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err, "unsupported manifest schema, version or platform\n");
  EXPECT_EQ(Snapshot(repo_), before);
}

// A launcher build holds its entry program and UI-NOTICES.txt. The test publishes exactly that
// pair and then shows that one more file turns the same folder into a refused payload.
TEST_F(TalmoraPublish, LauncherBuildsFollowTheLauncherRules) {
  std::string launcher_source = dir_ / "launcher";
  fs::create_directories(launcher_source);
  testing::WriteFile(
      launcher_source + "/" +
          (kPlatform == "windows-amd64" ? "talmora-launcher-ui.exe" : "talmora-launcher-ui"),
      "binary");
  testing::WriteFile(launcher_source + "/UI-NOTICES.txt", "notices");
  auto added =
      Publish({"add-launcher", repo_, "--version", "0.2.8", "--sequence", "8", launcher_source});
  EXPECT_EQ(added.exit_code, 0) << added.err;
  testing::WriteFile(launcher_source + "/extra.dll", "x");
  // Version and sequence both move up from the accepted release, so the refusal can come only from
  // the added file and not from a repeated or lower number.
  auto third =
      Publish({"add-launcher", repo_, "--version", "0.2.9", "--sequence", "9", launcher_source});
  EXPECT_EQ(third.exit_code, 1);
  EXPECT_EQ(third.err, "invalid launcher identity or payload\n");
}

// What every launcher refuses to download or start is not published, with the launchers' texts.
TEST_F(TalmoraPublish, LauncherBuildsOverTheLaunchersLimitsAreRefused) {
  const std::string source = dir_ / "big-launcher";
  fs::create_directories(source);
  const std::string entry = source + "/" + release::LauncherEntry(kPlatform);
  testing::WriteFile(source + "/UI-NOTICES.txt", "notices");
  const auto before = Snapshot(repo_);
  // Incompressible bytes, so that the archive weighs what its files do.
  auto noise = [](size_t size) {
    std::string bytes(size, '\0');
    std::mt19937_64 random(7);
    for (size_t i = 0; i + 8 <= size; i += 8) {
      const uint64_t word = random();
      std::memcpy(bytes.data() + i, &word, 8);
    }
    return bytes;
  };
  // The order of the cases matters: they share one entry path, and the second removes the large
  // file that the first leaves there. The first file stays below the per-file limit, so that only
  // the archive limit can refuse it.
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string message;
  } cases[] = {
      {"128 MiB of incompressible bytes, so that the archive is just over 128 MiB",
       [&] { testing::WriteFile(entry, noise(release::kMaxLauncherArchiveSize)); },
       "launcher archive exceeds limit"},
      {"a launcher file over 256 MiB (sparse, so the archive stays small)",
       [&] {
         // Starts again from an empty file and extends it without writing data, one byte past the
         // limit. The zeros compress well, so the archive limit is not what refuses this case.
         fs::remove(entry);
         testing::WriteFile(entry, "");
         fs::resize_file(entry, release::kMaxLauncherFileSize + 1);
       },
       "invalid launcher file " + release::LauncherEntry(kPlatform)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    auto refused =
        Publish({"add-launcher", repo_, "--version", "0.2.8", "--sequence", "8", source});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err, c.message + "\n");
    // The archive limit can be judged only by the packed size, so this also shows that a refused
    // archive leaves nothing in the repository.
    EXPECT_EQ(Snapshot(repo_), before);
  }
}

// Runs a table of faults, one at a time, against a repository that already holds a release. The
// error must match as a whole, which also proves that it stays on one line when a file name
// contains a line break.
TEST_F(TalmoraPublish, BadInputIsRefusedAndLeavesTheRepositoryAsItWas) {
  ASSERT_EQ(AddGame("prod", "1.0.0").exit_code, 0);
  const auto before = Snapshot(repo_);
  // A case sets up one fault, may override or add flags, names the full error and then undoes the
  // fault, so that the next case starts from a good build. For the length case, "data/" and 216
  // letters make 221 bytes, one over the limit of 220.
  struct Case {
    std::function<void()> arrange;
    std::vector<std::string> args;
    std::string message;
    std::function<void()> undo;
  } cases[] = {
      {[&] { fs::create_symlink("/etc/passwd", source_ + "/data/link"); },
       {},
       R"(source file is a link: "data/link")",
       [&] { fs::remove(source_ + "/data/link"); }},
      {[&] { testing::WriteFile(source_ + "/con.txt", "x"); },
       {},
       R"(source path is not safe: "con.txt")",
       [&] { fs::remove(source_ + "/con.txt"); }},
      // A name that would break the one-line error, or forge a second line, is quoted.
      {[&] { testing::WriteFile(source_ + "/data/two\nlines.pak", "x"); },
       {},
       R"(source path is not safe: "data/two\nlines.pak")",
       [&] { fs::remove(source_ + "/data/two\nlines.pak"); }},
      {[&] { fs::create_symlink("level.pak", source_ + "/data/new\nline"); },
       {},
       R"(source file is a link: "data/new\nline")",
       [&] { fs::remove(source_ + "/data/new\nline"); }},
      {[&] { ASSERT_EQ(::mkfifo((source_ + "/data/pipe\r").c_str(), 0600), 0); },
       {},
       R"(source file is not a regular file: "data/pipe\r")",
       [&] { fs::remove(source_ + "/data/pipe\r"); }},
      // The limit is 220 bytes: the error says what is wrong with the path.
      {[&] { testing::WriteFile(source_ + "/data/" + std::string(216, 'a'), "x"); },
       {},
       "source path is too long (more than 220 bytes): \"data/" + std::string(216, 'a') + "\"",
       [&] { fs::remove(source_ + "/data/" + std::string(216, 'a')); }},
      // Keys inside the build folder would be published with it, however they are reached.
      {[&] { fs::rename(keys_, source_ + "/keys"); },
       {"--keys", source_ + "/keys"},
       "the key directory " + source_ + "/keys must not be inside the build folder " + source_,
       [&] { fs::rename(source_ + "/keys", keys_); }},
      {[&] {
         // The keys really lie in the build folder, but the path given on the command line is a
         // link outside it. A comparison of the path texts alone would let this through, so the
         // tool has to resolve the link.
         fs::rename(keys_, source_ + "/data/keys");
         fs::create_symlink(source_ + "/data/keys", dir_ / "keys-link");
       },
       {"--keys", dir_ / "keys-link"},
       "the key directory " + (dir_ / "keys-link") + " must not be inside the build folder " +
           source_,
       [&] {
         fs::rename(source_ + "/data/keys", keys_);
         // Removes the link itself; the directory it pointed to has already been moved back to its
         // usual place.
         fs::remove(dir_ / "keys-link");
       }},
      {[] {}, {"--version", "-1"}, "unsupported manifest schema, version or platform", [] {}},
      {[] {}, {"--entry", "missing.exe"}, "entry point is not in the package", [] {}},
      {[] {}, {"--env", "QA"}, "invalid environment \"QA\": choose prod, qa or dev", [] {}},
      {[&] { fs::rename(keys_ + "/targets.pem", dir_ / "targets.pem"); },
       {},
       "missing signing key: open " + keys_ + "/targets.pem: no such file or directory",
       [&] { fs::rename(dir_ / "targets.pem", keys_ + "/targets.pem"); }},
  };
  for (auto& c : cases) {
    c.arrange();
    std::map<std::string, std::string> flags{
        {"--env", "prod"}, {"--version", "2.0.0"}, {"--entry", "talmora"}};
    // Arguments are taken as flag and value pairs laid over the defaults. With {"--version", "-1"}
    // the version 2.0.0 is replaced and the rest stays; "--keys" has no default and is added.
    for (size_t i = 0; i + 1 < c.args.size(); i += 2) flags[c.args[i]] = c.args[i + 1];
    std::vector<std::string> args{"add-game", repo_};
    for (const auto& [flag, value] : flags) args.insert(args.end(), {flag, value});
    // The map yields the flags in sorted order, and the positional build folder has to follow
    // them.
    args.push_back(source_);
    auto result = Publish(args);
    EXPECT_EQ(result.exit_code, 1) << c.message;
    EXPECT_EQ(result.err, c.message + "\n");
    // Undone before the comparison so that a failed expectation does not carry the fault into the
    // next case. The faults lie in the build or key folder, so undoing them cannot hide a change
    // in the repository.
    c.undo();
    EXPECT_EQ(Snapshot(repo_), before) << c.message;
  }
}

// Compares the timestamp before and after a refresh, and then lets a client that knows only the
// first root accept the new signatures.
TEST_F(TalmoraPublish, RefreshResignsSoTheRepositoryStaysValid) {
  ASSERT_EQ(AddGame("prod", "1.0.0").exit_code, 0);
  auto before = platform::ReadFile(repo_ + "/metadata/timestamp.json").value();
  ASSERT_EQ(Publish({"refresh", repo_, "--expires", "30"}).exit_code, 0);
  auto after = platform::ReadFile(repo_ + "/metadata/timestamp.json").value();
  EXPECT_NE(before, after);
  // Different bytes alone could also be broken metadata; only a client that verifies the chain
  // shows that the new timestamp is accepted.
  auto refreshed = RefreshFromFirstRoot(dir_ / "c");
  EXPECT_EQ(refreshed.exit_code, 0) << refreshed.err;
  EXPECT_EQ(Publish({"refresh", repo_, "--expires", "0"}).err, "invalid expiry 0\n");
}

// Takes keys away to show which commands need them: a refresh works without the root and targets
// keys, a rotation fails without the root key. It then rotates one role and follows the new root
// from the old one.
TEST_F(TalmoraPublish, EachCommandNeedsOnlyItsKeysAndRotationNeedsTheRootKey) {
  ASSERT_EQ(AddGame("prod", "1.0.0").exit_code, 0);
  const fs::path offline = dir_ / "offline";
  fs::create_directories(offline);
  fs::rename(keys_ + "/root.pem", offline / "root.pem");
  fs::rename(keys_ + "/targets.pem", offline / "targets.pem");
  auto refreshed = Publish({"refresh", repo_});
  EXPECT_EQ(refreshed.exit_code, 0) << refreshed.err;

  // The targets key returns before the rotations, so that root.pem is the only missing key and the
  // one the error must name.
  fs::rename(offline / "targets.pem", keys_ + "/targets.pem");
  // Both trees are recorded, because a rotation that failed halfway could leave new keys on disk
  // while the published root still names the old ones.
  const auto repo_before = Snapshot(repo_);
  const auto keys_before = Snapshot(keys_);
  // Rotating the targets key alone needs the root key as well, because the root metadata lists the
  // keys of the roles and must be signed again.
  for (const std::string role : {"all", "targets"}) {
    auto rotated = Publish({"rotate", repo_, "--role", role});
    EXPECT_EQ(rotated.exit_code, 1);
    EXPECT_EQ(rotated.err,
              "missing signing key: open " + keys_ + "/root.pem: no such file or directory\n");
  }
  EXPECT_EQ(Publish({"rotate", repo_, "--role", "bogus"}).err,
            "invalid role bogus: choose root, targets, snapshot, timestamp or all\n");
  EXPECT_EQ(Snapshot(repo_), repo_before);
  EXPECT_EQ(Snapshot(keys_), keys_before);

  // With the root key back, a rotation of the targets key alone keeps the others.
  const std::string root_key = platform::ReadFile(offline / "root.pem").value();
  fs::rename(offline / "root.pem", keys_ + "/root.pem");
  auto rotated = Publish({"rotate", repo_, "--role", "targets"});
  ASSERT_EQ(rotated.exit_code, 0) << rotated.err;
  EXPECT_EQ(rotated.out, "rotated targets; replaced keys are in " + keys_ + "/retired\n");
  const auto keys_after = Snapshot(keys_);
  EXPECT_NE(keys_after.at("targets.pem"), keys_before.at("targets.pem"));
  // The earlier map of the keys was taken while root.pem was away, so the comparison uses the copy
  // read from the offline directory.
  EXPECT_EQ(keys_after.at("root.pem"), root_key);
  // The replaced key is kept under its role and the root version that listed it: version 1 here,
  // since the rotation produced 2.root.json.
  EXPECT_EQ(keys_after.at("retired/targets-root-v1.pem"), keys_before.at("targets.pem"));
  EXPECT_TRUE(fs::exists(repo_ + "/metadata/2.root.json"));

  auto followed = RefreshFromFirstRoot(dir_ / "c");
  EXPECT_EQ(followed.exit_code, 0) << followed.err;
  // Accepting the refresh is not enough: the stored root must be the new one, which shows that the
  // client moved from version 1 to version 2.
  EXPECT_EQ(platform::ReadFile(dir_ / "c/root.json").value(),
            platform::ReadFile(repo_ + "/metadata/2.root.json").value());
}

// Plants files that must stay unreachable, both outside and inside the two served directories, and
// requests them by plain, dotted, percent-encoded and linked paths. The planted names are real, so
// a 404 here is a refusal and not just a missing file.
TEST_F(TalmoraPublish, ServeAnswersOnlyMetadataAndTargets) {
  ASSERT_EQ(AddGame("prod", "1.0.0").exit_code, 0);
  testing::WriteFile(repo_ + "/notes.txt", "private notes");
  testing::WriteFile(repo_ + "/targets/stray.pem", "key");
  testing::WriteFile(repo_ + "/metadata/stray.key", "key");
  // One link points to a single key file and the next to the whole key directory, because a check
  // of only the last path component would miss a link higher up.
  fs::create_symlink(keys_ + "/root.pem", repo_ + "/targets/linked");
  fs::create_symlink(keys_, repo_ + "/targets/keys");

  // The requests below have to finish within the 3 seconds that the server lives, less the time
  // ServeFor spends waiting for it.
  httplib::Client client("127.0.0.1", ServeFor(std::chrono::seconds(3)));
  auto timestamp = client.Get("/metadata/timestamp.json");
  ASSERT_TRUE(timestamp);
  EXPECT_EQ(timestamp->status, 200);
  // The first root has to stay reachable next to the current metadata, since a client provisioned
  // with it follows the chain from there.
  EXPECT_EQ(client.Get("/metadata/1.root.json")->status, 200);
  for (const std::string refused :
       {"/notes.txt", "/metadata/../notes.txt", "/metadata/%2e%2e/notes.txt",
        "/%2e%2e/repo.keys/root.pem", "/metadata/../../repo.keys/root.pem", "/targets/stray.pem",
        "/metadata/stray.key", "/targets/linked", "/targets/keys/root.pem", "/", "/metadata",
        "/targets/%2e%2e/notes.txt"}) {
    auto answer = client.Get(refused);
    // Must come before the status is read: without an answer the result holds no response to
    // dereference.
    ASSERT_TRUE(answer) << refused;
    EXPECT_EQ(answer->status, 404) << refused;
    // A refused path gets the same empty 404 that a missing file gets, so the answer does not
    // reveal whether the file exists.
    EXPECT_EQ(answer->get_header_value("Content-Length"), "0") << refused;
  }
}

// Every answer says its length, an empty file's too: a client that keeps the connection open
// knows where one answer ends and reads the next, instead of waiting for a close.
TEST_F(TalmoraPublish, ServeGivesTheLengthOfEveryAnswerOnAKeptConnection) {
  ASSERT_EQ(AddGame("prod", "1.0.0").exit_code, 0);
  testing::WriteFile(repo_ + "/targets/empty", "");
  const std::string timestamp = platform::ReadFile(repo_ + "/metadata/timestamp.json").value();

  httplib::Client client("127.0.0.1", ServeFor(std::chrono::seconds(5)));
  client.set_keep_alive(true);
  // The sequence matters: empty answers stand between full ones on one connection, so a missing
  // length would spoil the request after it. Range ends are inclusive, so bytes 1-3 are three
  // bytes, or substr(1, 3). An empty file has no byte 0, hence 416 for "bytes=0-".
  const struct Case {
    const char* path;
    httplib::Headers headers;
    int status;
    std::string body;
  } cases[] = {
      {"/targets/empty", {}, 200, ""},
      {"/metadata/timestamp.json", {}, 200, timestamp},
      {"/targets/empty", {}, 200, ""},
      {"/metadata/timestamp.json", {{"Range", "bytes=1-3"}}, 206, timestamp.substr(1, 3)},
      {"/metadata/missing.json", {}, 404, ""},
      {"/targets/empty", {{"Range", "bytes=0-"}}, 416, ""},
  };
  for (const auto& c : cases) {
    auto answer = client.Get(c.path, c.headers);
    ASSERT_TRUE(answer) << c.path;
    EXPECT_EQ(answer->status, c.status) << c.path;
    EXPECT_EQ(answer->body, c.body) << c.path;
    // For the partial answer this is the length of the part sent, 3, and not the size of the whole
    // file.
    EXPECT_EQ(answer->get_header_value("Content-Length"), std::to_string(c.body.size())) << c.path;
  }
}

namespace talmora {
namespace {

// Puts a file without patterns beside one of a single repeated letter, both 200,000 bytes, and
// asks Python's ZIP reader for the order of the entries and the method used for each.
TEST_F(TalmoraPublish, FilesThatDoNotCompressAreStoredInPathOrder) {
  std::string noise(200'000, '\0');
  uint64_t state = 88172645463325252ull;  // xorshift: the same bytes every run, and no pattern
  for (char& c : noise) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // Keeps the lowest byte of the 64-bit state for each character; the whole state carries on
    // into the next step.
    c = static_cast<char>(state);
  }
  testing::WriteFile(source_ + "/data/movie.bik", noise);
  testing::WriteFile(source_ + "/data/level.pak", std::string(200'000, 'L'));
  ASSERT_EQ(AddGame("prod", "1.0.0").exit_code, 0);
  std::string zip;
  for (const auto& [name, content] : Snapshot(repo_ + "/targets/game")) {
    if (name.ends_with(".talmora-1.0.0.zip")) zip = name;
  }
  ASSERT_FALSE(zip.empty());
  // infolist() returns the entries in the order of the archive's directory, so the output shows
  // order and method together. In ZIP, method 8 is deflate and 0 is stored without compression.
  auto listed = testing::RunProcess(
      "/usr/bin/env",
      {"python3", "-c",
       "import sys, zipfile\n"
       "for i in zipfile.ZipFile(sys.argv[1]).infolist(): print(i.filename, i.compress_type)",
       repo_ + "/targets/game/" + zip});
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  // The 21-byte script does not get smaller either.
  EXPECT_EQ(listed.out, "data/level.pak 8\ndata/movie.bik 0\ntalmora 0\n");
}

// Files of 1 MiB or more go into the archive in chunks, and their index is signed beside it:
// a client that trusts only the signed targets reads it, and it describes the archive's bytes.
TEST_F(TalmoraPublish, LargeFilesArePackedInChunksWithASignedIndexBesideTheArchive) {
  // The file is half compressible text and half noise, 700,000 bytes or more of each, so it is
  // over 1 MiB and its chunks differ in how well they compress.
  std::string text;
  for (int i = 0; text.size() < 700'000; ++i) text += "row " + std::to_string(i * 7919) + ";";
  const std::string big = text + testing::Noise(700'000, 31);
  testing::WriteFile(source_ + "/data/big.pak", big);
  // One byte below 1 MiB, which puts it just on the other side of the limit; it must not appear in
  // the index.
  testing::WriteFile(source_ + "/data/small.pak", std::string(1024 * 1024 - 1, 's'));
  ASSERT_EQ(AddGame("prod", "1.0.0").exit_code, 0);
  testing::TestServer server(repo_);
  auto init = testing::RunProcess(
      kTuf, {"--metadata-dir", dir_ / "ours", "init", repo_ + "/metadata/1.root.json"});
  ASSERT_EQ(init.exit_code, 0) << init.err;
  std::map<std::string, std::string> downloaded;
  // Both files come through the verifying client and not straight from the disk, so the index
  // counts only if the signed targets list it.
  for (const std::string& target :
       {"game/" + kPlatform + ".json", std::string("game/talmora-1.0.0.chunks")}) {
    auto got = testing::RunProcess(
        kTuf, {"--metadata-dir", dir_ / "ours", "--metadata-url", server.url() + "/metadata",
               "--target-name", target, "--target-base-url", server.url() + "/targets",
               "--target-dir", dir_ / "ours-targets", "download"});
    ASSERT_EQ(got.exit_code, 0) << target << ": " << got.err;
    downloaded[target] = platform::ReadFile(got.out.substr(0, got.out.size() - 1)).value();
  }
  auto manifest = release::DecodeManifest(downloaded["game/" + kPlatform + ".json"]).value();
  // The index is decoded against the manifest of the same release, so it is checked as a
  // description of that release and not as a file on its own.
  auto index = archive::DecodeChunkIndex(downloaded["game/talmora-1.0.0.chunks"], manifest);
  ASSERT_TRUE(index) << index.error().message();
  EXPECT_EQ(index->params, archive::kDefaultChunkParams);
  ASSERT_EQ(index->files.size(), 1u) << "only the file of 1 MiB or more";
  const archive::ChunkedFile& file = index->files[0];
  EXPECT_EQ(file.path, "data/big.pak");
  // Cuts the original content again with the default parameters; the index must give the same
  // boundaries, since these depend only on the content and the parameters.
  const std::vector<uint32_t> cut = archive::Chunker::Cut(archive::kDefaultChunkParams, big);
  ASSERT_EQ(file.chunks.size(), cut.size());
  for (size_t i = 0; i < cut.size(); ++i) {
    EXPECT_EQ(file.chunks[i].length, cut[i]);
    Sha256 hash;
    // The slice begins at the offset that the index gives, so a wrong offset fails through the
    // hash even when the length is right. The hashes cover the uncompressed content.
    hash.Update(std::string_view(big).substr(file.chunks[i].offset, cut[i]));
    EXPECT_EQ(file.chunks[i].sha256, hash.Finish());
  }
  // The compressed ranges tile the entry's data, as the archive's directory gives its size.
  std::string zip;
  // This does not descend into subdirectories; a prod archive lies directly in targets/game.
  for (const auto& entry : fs::directory_iterator(repo_ + "/targets/game")) {
    if (entry.path().string().ends_with(".talmora-1.0.0.zip")) zip = entry.path();
  }
  const std::string bytes = platform::ReadFile(zip).value();
  const auto end = archive::ReadZipEnd(bytes, static_cast<int64_t>(bytes.size())).value();
  const auto entries =
      archive::ReadZipDirectory(
          std::string_view(bytes).substr(end.directory_offset, end.directory_size), end)
          .value();
  const auto map = archive::MapEntries(entries, end, manifest).value();
  EXPECT_TRUE(archive::CheckChunksInEntries(*index, {end, map}));
  const auto entry = std::ranges::find(map, "data/big.pak", &archive::MappedEntry::name);
  // Compressed offsets count from the start of the entry's data, so the end of the last chunk must
  // equal the entry's compressed size. A smaller value would mean trailing bytes that belong to no
  // chunk.
  EXPECT_EQ(file.chunks.back().compressed_offset + file.chunks.back().compressed_length,
            entry->compressed_size);
  // An ordinary ZIP tool must still be able to read the chunked entry as one stream; the test
  // option unpacks it and checks its CRC without writing files.
  auto tested = testing::RunProcess("/usr/bin/unzip", {"-t", zip});
  EXPECT_EQ(tested.exit_code, 0) << tested.out;
}

}  // namespace
}  // namespace talmora

// deploy refuses whatever would write or remove outside the web root, roll it back, or put
// other content under names that caches keep forever; each refusal leaves the web root and
// everything around it as they were.
TEST_F(TalmoraPublish, DeployRefusesWhatWouldDamageTheWebRootOrWhatLiesAround) {
  const std::string www = dir_ / "www";
  const std::string outside = dir_ / "outside";
  const std::string older = dir_ / "older";
  const std::string other = dir_ / "other";
  ASSERT_EQ(AddGame("prod", "1.0.0").exit_code, 0);
  // Copied between the two releases, together with its keys under the default name, so this copy
  // is a complete repository that is exactly one release behind.
  fs::copy(repo_, older, fs::copy_options::recursive);
  fs::copy(keys_, older + ".keys", fs::copy_options::recursive);
  ASSERT_EQ(AddGame("prod", "1.1.0").exit_code, 0);
  ASSERT_EQ(Publish({"init", other}).exit_code, 0);
  // Ahead of ours, so that only its other root chain gives it away.
  for (const std::string version : {"2.0.0", "2.1.0", "2.2.0", "2.3.0"}) {
    auto added = Publish(
        {"add-game", other, "--env", "prod", "--version", version, "--entry", "talmora", source_});
    ASSERT_EQ(added.exit_code, 0) << added.err;
  }
  fs::create_directories(outside);
  testing::WriteFile(outside + "/precious", "not the publisher's to remove");
  auto deployed = Publish({"deploy", repo_, "--to", www, "--keep", "0"});
  ASSERT_EQ(deployed.exit_code, 0) << deployed.err;
  // Finds the directory that holds the archives by searching for a .zip file. Both releases are
  // for prod, so it does not matter which of the two archives is met first.
  const std::string archive_dir = [&] {
    for (const auto& entry : fs::recursive_directory_iterator(www + "/targets")) {
      if (entry.path().extension() == ".zip") return entry.path().parent_path().string();
    }
    return std::string();
  }();
  ASSERT_FALSE(archive_dir.empty());

  // Each case changes the scene, runs deploy and must be refused with `message`.
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::vector<std::string> args;
    std::string message;
  };
  // Returns a closure that later renames the real directory to "<path>.real" and puts a link in
  // its place. It captures copies, because the strings passed in while the table is built may be
  // temporaries.
  auto link_in_place_of = [&](const std::string& path, const std::string& to) {
    return [=] {
      fs::rename(path, path + ".real");
      fs::create_directory_symlink(to, path);
    };
  };
  const std::vector<Case> cases{
      {"metadata linked outside",
       link_in_place_of(www + "/metadata", outside),
       {"deploy", repo_, "--to", www, "--keep", "0"},
       "/metadata is a symbolic link"},
      {"targets linked outside",
       link_in_place_of(www + "/targets", outside),
       {"deploy", repo_, "--to", www, "--keep", "0"},
       "/targets is a symbolic link"},
      {"a targets subdirectory linked",
       link_in_place_of(archive_dir, outside),
       {"deploy", repo_, "--to", www, "--keep", "0"},
       " is a symbolic link"},
      {"metadata linked into the repository",
       link_in_place_of(www + "/metadata", repo_ + "/metadata"),
       {"deploy", repo_, "--to", www, "--keep", "0"},
       "/metadata is a symbolic link"},
      {"web root inside the repository",
       [] {},
       {"deploy", repo_, "--to", repo_ + "/www"},
       "must be outside the published repository"},
      {"repository inside the web root",
       [] {},
       {"deploy", repo_, "--to", dir_.path()},
       "must be outside the published repository"},
      {"web root holding the keys", [] {}, {"deploy", repo_, "--to", keys_}, "holds signing keys"},
      {"an older copy of the repository",
       [] {},
       {"deploy", older, "--to", www},
       "newer than the repository's"},
      {"another repository",
       [] {},
       {"deploy", other, "--to", www},
       "differs from the repository's"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto repository_before = Snapshot(repo_);
    c.arrange();
    // Taken after the scene is arranged, because the arrangement itself changes the web root. The
    // map does not look into linked directories, so what a link points to is checked separately
    // below.
    const auto www_before = Snapshot(www);
    auto refused = Publish(c.args);
    EXPECT_EQ(refused.exit_code, 1) << refused.out;
    EXPECT_NE(refused.err.find(c.message), std::string::npos) << refused.err;
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(Snapshot(www), www_before);
    EXPECT_EQ(Snapshot(repo_), repository_before);
    EXPECT_EQ(platform::ReadFile(outside + "/precious").value_or(""),
              "not the publisher's to remove");
    EXPECT_EQ(Snapshot(outside).size(), 1u);
    // A directory created and left empty would not show in the map of the repository, so its
    // absence is checked directly.
    EXPECT_FALSE(fs::exists(repo_ + "/www"));
    // Back to the real directories for the next case.
    for (const auto& path : {www + "/metadata", www + "/targets", archive_dir}) {
      if (fs::is_symlink(path)) {
        fs::remove(path);
        fs::rename(path + ".real", path);
      }
    }
  }

  // Only plain decimal digits that fit are accepted. Several of these, such as " 5", "+5" or
  // "0x10", are forms that lenient C number parsers take, and the last has 20 digits and exceeds
  // 64 bits.
  for (const std::string keep :
       {"-1", "", "abc", "1e3", " 5", "+5", "-0", "0x10", "99999999999999999999"}) {
    auto refused = Publish({"deploy", repo_, "--to", www, "--keep", keep});
    EXPECT_EQ(refused.exit_code, 1) << "--keep '" << keep << "'";
    EXPECT_EQ(refused.err, "invalid grace period " + keep + "\n");
  }
  auto again = Publish({"deploy", repo_, "--to", www, "--keep", "0"});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  // With nothing to copy, the web root still holds what the first deploy put there, so the
  // refusals above neither removed nor replaced its files.
  EXPECT_NE(again.out.find(" 0 copied, "), std::string::npos) << again.out;
}

// Whether the archive that the signed manifest `manifest_target` names holds exactly the files
// that manifest lists, each of the size and SHA-256 it gives: "matches", or the names that differ.
// Read by Python's own ZIP reader, not ours.
std::string ArchiveMatchesManifest(const std::string& repo, const std::string& manifest_target) {
  // The script finds a stored file as targets/<directory>/<digest>.<name>, with the digest from
  // targets.json, first for the manifest and then for the archive it names. The symmetric
  // difference reports names found on only one side; sizes and hashes are then compared for the
  // listed files.
  auto checked = testing::RunProcess(
      "/usr/bin/env",
      {"python3", "-c",
       "import hashlib, json, os, sys, zipfile\n"
       "repo, target = sys.argv[1], sys.argv[2]\n"
       "listed = json.load(open(repo + '/metadata/targets.json'))['signed']['targets']\n"
       "def stored(name):\n"
       "  head, base = os.path.split(name)\n"
       "  digest = listed[name]['hashes']['sha256']\n"
       "  return os.path.join(repo, 'targets', head, digest + '.' + base)\n"
       "manifest = json.load(open(stored(target)))\n"
       "archive = zipfile.ZipFile(stored(manifest['archive']))\n"
       "found = {i.filename: archive.read(i) for i in archive.infolist()}\n"
       "differs = sorted(set(found) ^ set(manifest['files']))\n"
       "for name, file in manifest['files'].items():\n"
       "  data = found.get(name, b'')\n"
       "  if (len(data), hashlib.sha256(data).hexdigest()) != (file['size'], file['sha256']):\n"
       "    differs.append(name)\n"
       "print('differs: ' + ', '.join(differs) if differs else 'matches')\n",
       repo, manifest_target});
  // If the script fails, for instance on a missing target or a damaged archive, its error text is
  // returned. It cannot equal "matches", so the caller's comparison fails and shows the reason.
  return checked.exit_code == 0 ? checked.out : checked.err;
}

// A launcher build as the build lays it out: published when its bundle.json describes the files
// there exactly, refused (before packing for a name or a size, after it for a digest) otherwise.
TEST_F(TalmoraPublish, AShippedLauncherIsPublishedOnlyAsItsBundleDescribesIt) {
  const std::string app = dir_ / "app";
  fs::create_directories(app);
  const std::string entry = release::LauncherEntry(kPlatform);
  testing::WriteFile(app + "/" + entry, "binary");
  testing::WriteFile(app + "/UI-NOTICES.txt", "notices");
  // Describes the two files written above by their true sizes, 6 bytes for "binary" and 7 for
  // "notices", and digests. It serves as the good description from which the refused ones are
  // varied.
  release::Manifest bundle;
  bundle.Schema = 1;
  bundle.Version = "0.2.8";
  bundle.Sequence = 8;
  bundle.Platform = kPlatform;
  bundle.Entry = entry;
  bundle.Archive = "launcher/talmora-launcher-0.2.8.zip";
  bundle.Files = {{entry, {6, Sha256Hex("binary")}}, {"UI-NOTICES.txt", {7, Sha256Hex("notices")}}};
  const auto before = Snapshot(repo_);
  struct Case {
    std::string name;
    std::map<std::string, release::File> files;
  };
  const release::File notices = bundle.Files.at("UI-NOTICES.txt");
  // One thing is wrong in each case. "binarY" has the same 6 bytes of length as the real content,
  // so only the digest can give it away; the second case keeps the digest and changes the size;
  // the third leaves out a file that is there.
  const Case refused[] = {
      {"another digest", {{entry, {6, Sha256Hex("binarY")}}, {"UI-NOTICES.txt", notices}}},
      {"another size", {{entry, {7, Sha256Hex("binary")}}, {"UI-NOTICES.txt", notices}}},
      {"a file it lacks", {{entry, bundle.Files.at(entry)}}},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    release::Manifest described = bundle;
    described.Files = c.files;
    testing::WriteFile(app + "/bundle.json", release::EncodeManifest(described, 2));
    // Neither version nor sequence is passed here, unlike in the tests that publish a launcher
    // without a bundle.json.
    auto result = Publish({"add-launcher", repo_, app});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "bundle.json does not describe the files in " + app + "\n");
    EXPECT_EQ(Snapshot(repo_), before);
  }
  testing::WriteFile(app + "/bundle.json", release::EncodeManifest(bundle, 2));
  auto published = Publish({"add-launcher", repo_, app});
  ASSERT_EQ(published.exit_code, 0) << published.err;
  // The description file lies in the same folder but is not among the files it lists. The
  // comparison therefore also shows that it stayed out of the archive, or that the manifest
  // accounts for it.
  EXPECT_EQ(ArchiveMatchesManifest(repo_, "launcher/" + kPlatform + ".json"), "matches\n");
}

// A source file that a build or a sync is still writing while add-game packs it: the release is
// either refused, changing nothing, or signed with the digests of exactly what its archive
// holds; never a release whose manifest and archive disagree.
TEST_F(TalmoraPublish, ASourceFileRewrittenWhilePackedIsRefusedOrSignedAsPacked) {
  // 60 MiB makes packing last long enough for many rewrites to fall into it.
  constexpr size_t kSize = 60 << 20;
  const std::string big = source_ + "/data/big.pak";
  testing::WriteFile(big, testing::Noise(kSize, 1));
  const auto before = Snapshot(repo_);
  // The flag and the counter are shared by the two threads, hence atomic. They are declared before
  // the writer, which refers to them, so they are still alive when it is joined.
  std::atomic<bool> stop{false};
  std::atomic<int> rewrites{0};
  // Rewrites a MiB of the file in place at a time, now and then cutting it short and writing the
  // rest back, bounded in count so that it ends whatever happens.
  std::jthread writer([&] {
    const std::string block = testing::Noise(1 << 20, 2);
    auto write_block = [&](int fd, off_t at) {
      return ::pwrite(fd, block.data(), block.size(), at) == static_cast<ssize_t>(block.size());
    };
    for (int i = 0; i < 20000 && !stop; ++i) {
      const int fd = ::open(big.c_str(), O_WRONLY);
      if (fd < 0) return;
      // Steps through the file in jumps of 7 MiB, wrapping at 60. As 7 and 60 have no common
      // factor, 60 rounds touch each MiB once: round 8 writes at 56, round 9 at 63 - 60 = 3.
      const auto at = static_cast<off_t>((i * 7) % (kSize >> 20)) << 20;
      bool written = true;
      // In one round of ten the file is cut at the chosen block and filled again to its full size.
      // In round 9 it shrinks to 3 MiB and grows back by 57 blocks, so a reader may meet an early
      // end as well as changed bytes.
      if (i % 10 == 9 && ::ftruncate(fd, at) == 0) {
        for (off_t end = at; written && end < static_cast<off_t>(kSize); end += block.size()) {
          written = write_block(fd, end);
        }
      } else {
        written = write_block(fd, at);
      }
      ::close(fd);
      // Stops at the first failed or short write, for example on a full disk, and does not count
      // that round.
      if (!written) return;
      ++rewrites;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  auto added = AddGame("prod", "1.0.0");
  stop = true;
  // Joined before anything is judged: the map, the checks and the second release below need a
  // build folder that no longer changes.
  writer.join();
  // Without one completed rewrite the test would only have packed a quiet file and proved nothing.
  ASSERT_GT(rewrites, 0);
  // Which outcome occurs depends on timing, so both are accepted, but each has its own full set of
  // conditions.
  if (added.exit_code == 0) {
    EXPECT_EQ(ArchiveMatchesManifest(repo_, "game/" + kPlatform + ".json"), "matches\n");
  } else {
    EXPECT_EQ(added.exit_code, 1);
    EXPECT_EQ(added.err, "source file changed while packing: \"data/big.pak\"\n");
    EXPECT_EQ(Snapshot(repo_), before);
  }
  // Once the writer is done, the same build publishes.
  auto quiet = AddGame("prod", "1.0.1");
  // Uses a new version number because 1.0.0 may have been published above, depending on which
  // branch was taken.
  ASSERT_EQ(quiet.exit_code, 0) << quiet.err;
  EXPECT_EQ(ArchiveMatchesManifest(repo_, "game/" + kPlatform + ".json"), "matches\n");
}

// Another process cuts the source file short while the archive reads it, at a point strace marks
// by stopping the publisher after its second read of the file for the archive: the file is
// refused, and the repository stays as it was.
TEST_F(TalmoraPublish, ASourceFileCutShortWhileReadIsRefusedAndChangesNothing) {
  if (!testing::StraceWorks()) GTEST_SKIP() << "strace cannot trace here (no ptrace)";
  const std::string big = source_ + "/data/big.pak";
  testing::WriteFile(big, testing::Noise(8 << 20, 3));
  // Limits the trace to opens and reads of the one source file, in child processes too. An empty
  // inject text gives a plain recording; otherwise strace also delivers a signal at the chosen
  // call.
  auto traced = [&](const std::string& log, const std::string& version, const std::string& inject,
                    testing::ProcessOptions options) {
    std::vector<std::string> args{"-f", "-qq", "-o", log, "-P", big, "-e", "trace=openat,read"};
    if (!inject.empty()) args.insert(args.end(), {"-e", inject});
    args.insert(args.end(), {kPublish, "add-game", repo_, "--env", "prod", "--version", version,
                             "--entry", "talmora", source_});
    return testing::RunProcess("/usr/bin/strace", args, options);
  };
  // A run as it goes undisturbed, to count the reads of the file before the archive opens it
  // (the last open) and after.
  const std::string plain_log = dir_ / "plain.trace";
  // This run really publishes 1.0.0, which is why the disturbed run below uses another version.
  ASSERT_EQ(traced(plain_log, "1.0.0", "", testing::TracedOptions()).exit_code, 0);
  int reads_before = 0, reads_packing = 0;
  {
    std::istringstream lines(platform::ReadFile(plain_log).value());
    for (std::string line; std::getline(lines, line);) {
      // At each open, the reads since the previous open move into the "before" count, so that at
      // the end only those after the last open remain. Open, 3 reads, open, 5 reads gives 3 before
      // and 5 while packing.
      if (line.find("openat(") != std::string::npos) {
        reads_before += reads_packing;
        reads_packing = 0;
      } else if (line.find("read(") != std::string::npos) {
        ++reads_packing;
      }
    }
  }
  // The process is stopped at its second packing read, so more reads must follow for the shortened
  // file to be noticed.
  ASSERT_GE(reads_packing, 4) << platform::ReadFile(plain_log).value();

  const auto before = Snapshot(repo_);
  const std::string log = dir_ / "stopped.trace";
  testing::ProcessOptions options = testing::TracedOptions();
  bool cut = false;
  // Watches the log while the publisher runs and acts once. The log may not exist yet at the first
  // call, which then finds no lines and simply tries again.
  options.while_running = [&] {
    if (cut) return;
    std::istringstream lines(platform::ReadFile(log).value_or(""));
    for (std::string line; std::getline(lines, line);) {
      if (line.find("--- stopped by SIGSTOP ---") == std::string::npos) continue;
      // The file goes from 8 MiB to 1 MiB while the process is stopped; only then is it continued.
      // In the other order it could read on before the cut. The process id is the number at the
      // start of the log line.
      fs::resize_file(big, 1 << 20);
      ::kill(std::stoi(line), SIGCONT);
      cut = true;
    }
  };
  // Counts from the first read of the file in the whole run, so the reads before packing are
  // added: with 3 of them, the fifth read is the archive's second.
  auto refused = traced(
      log, "2.0.0", "inject=read:signal=SIGSTOP:when=" + std::to_string(reads_before + 2), options);
  // Shows that the stop really happened and the file was cut; otherwise the refusal would have to
  // have some other cause.
  EXPECT_TRUE(cut) << platform::ReadFile(log).value_or("");
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err, "source file changed while packing: \"data/big.pak\"\n");
  EXPECT_EQ(Snapshot(repo_), before);
}

// A FIFO where deploy reads or writes a file of its own (its record, its lock, a file of the
// repository) ends it at once with the path, before it has changed anything, instead of a deploy
// that waits for ever for somebody to write.
TEST_F(TalmoraPublish, DeployEndsAtOnceOnAFifoOrAHugeRecordWhereItReadsOrWritesAFile) {
  const std::string www = dir_ / "www";
  ASSERT_EQ(AddGame("prod", "1.0.0").exit_code, 0);
  ASSERT_EQ(Publish({"deploy", repo_, "--to", www}).exit_code, 0);
  ASSERT_EQ(AddGame("prod", "1.1.0").exit_code, 0);  // so that deploy has something to write
  // A case gives the path to replace by a FIFO and the exact error. The three errors differ in
  // wording because deploy meets these files in different ways: as its record, as its lock, and as
  // a file of the repository.
  const struct Case {
    std::string name, fifo, err;
  } cases[] = {
      {"its record of left-over files", www + "/.talmora-deploy.json",
       www + "/.talmora-deploy.json is not a regular file\n"},
      {"its lock", www + "/.talmora-deploy.lock",
       "open " + www + "/.talmora-deploy.lock: not a regular file\n"},
      {"the repository's timestamp", repo_ + "/metadata/timestamp.json",
       repo_ + "/metadata/timestamp.json is not a regular file; deploy reads only regular files "
               "of the repository\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string kept = c.fifo + ".kept";
    // Moved aside and not deleted, because the next case and the final deploy need the real file.
    // The check allows for a file that is not there between deploys.
    if (fs::exists(c.fifo)) fs::rename(c.fifo, kept);
    ASSERT_EQ(::mkfifo(c.fifo.c_str(), 0600), 0);
    // The map leaves out the FIFO, so taking it does not block even when the FIFO lies in the web
    // root.
    const auto www_before = Snapshot(www);
    testing::ProcessOptions guard;
    guard.kill_after = std::chrono::seconds(60);  // a deploy that waits fails the test
    // Runs the process directly because the Publish helper has no way to set a time limit.
    auto refused = testing::RunProcess(kPublish, {"deploy", repo_, "--to", www}, guard);
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err, c.err);
    EXPECT_EQ(Snapshot(www), www_before);
    fs::remove(c.fifo);
    if (fs::exists(kept)) fs::rename(kept, c.fifo);
  }
  // A record far past any real one (here 5 GiB, sparse) is refused without reading it whole.
  const std::string record = www + "/.talmora-deploy.json";
  const std::string kept = record + ".kept";
  fs::rename(record, kept);
  testing::WriteFile(record, "");
  // Sets the length without writing data, so the file takes hardly any disk space. The long long
  // constant is needed: 5 shifted by 30 bits is 5,368,709,120, too large for a 32-bit int.
  ASSERT_EQ(::truncate(record.c_str(), 5LL << 30), 0);
  auto huge = Publish({"deploy", repo_, "--to", www});
  EXPECT_EQ(huge.exit_code, 1);
  EXPECT_EQ(huge.err, record + " exceeds limit\n");
  fs::remove(record);
  fs::rename(kept, record);
  // With the real files back, the release that was waiting goes out, so none of the refusals left
  // a lock or a record that blocks later deploys.
  auto deployed = Publish({"deploy", repo_, "--to", www});
  EXPECT_EQ(deployed.exit_code, 0) << deployed.err;
}

// What deploy puts in the web root is what was signed: a damaged archive in the repository is
// refused, and a damaged copy in the web root, even of the right size, is replaced.
TEST_F(TalmoraPublish, DeployCopiesOnlyWhatMatchesItsSignedHash) {
  const std::string www = dir_ / "www";
  testing::WriteFile(source_ + "/data/level.pak", std::string(100000, 'l'));
  ASSERT_EQ(AddGame("prod", "1.0.0").exit_code, 0);
  ASSERT_EQ(Publish({"deploy", repo_, "--to", www}).exit_code, 0);
  std::string served_archive;
  for (const auto& entry : fs::recursive_directory_iterator(www + "/targets")) {
    if (entry.path().extension() == ".zip") served_archive = entry.path();
  }
  // The web root mirrors the layout of the repository, so the path relative to one leads to the
  // same file in the other. These bytes are the reference for both halves of the test.
  const std::string signed_bytes =
      platform::ReadFile(repo_ + "/" + fs::relative(served_archive, www).string()).value();
  // Flips bits in the middle byte and keeps the size, so a check of length alone cannot notice.
  // Removing the file first makes the damaged one a new file, whatever the mode or other hard
  // links of the old one.
  auto damage = [](const std::string& path) {
    std::string bytes = platform::ReadFile(path).value();
    bytes[bytes.size() / 2] ^= 0x55;
    fs::remove(path);
    testing::WriteFile(path, bytes);
  };

  // The name and size in the web root are still right; only hashing the existing copy tells deploy
  // that it has to be replaced.
  damage(served_archive);
  auto repaired = Publish({"deploy", repo_, "--to", www});
  ASSERT_EQ(repaired.exit_code, 0) << repaired.err;
  EXPECT_EQ(platform::ReadFile(served_archive).value(), signed_bytes);

  // Different content gives the archive a different digest and so a new stored name, which the web
  // root does not have yet.
  testing::WriteFile(source_ + "/data/level.pak", std::string(100000, 'n'));
  ASSERT_EQ(AddGame("prod", "1.1.0").exit_code, 0);
  // Damages only archives that are not in the web root yet, which is the one that the next deploy
  // has to copy. The earlier archive stays intact in the repository.
  for (const auto& entry : fs::recursive_directory_iterator(repo_ + "/targets")) {
    if (entry.path().extension() == ".zip" &&
        !fs::exists(www + "/" + fs::relative(entry.path(), repo_).string())) {
      damage(entry.path());
    }
  }
  const auto before = Snapshot(www);
  auto refused = Publish({"deploy", repo_, "--to", www});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.err.find("does not match its signed length and hash"), std::string::npos)
      << refused.err;
  // The release already being served must survive the refused one.
  EXPECT_EQ(platform::ReadFile(served_archive).value(), signed_bytes);
  // The timestamp is where a client starts its refresh. As long as it is the old one, clients keep
  // seeing the previous release and are not sent to an archive that was never copied.
  EXPECT_EQ(platform::ReadFile(www + "/metadata/timestamp.json"),
            before.at("metadata/timestamp.json"));
}

}  // namespace
}  // namespace talmora
