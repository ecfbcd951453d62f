/*
 * Exercises what the engine keeps on disk: the settings file with the environment and the download
 * limit, the installed state, the build key, and the names used for directories, actions and
 * phases. The fixture points an engine at a temporary directory; tests write files there, call the
 * engine, then compare its fields and the bytes left behind. Settings are loaded through table
 * rows, and saved also while the lock file is held. Engine and files carry over from step to step
 * within a test, so the order of steps matters.
 */
#include "update/engine.h"
#include "update/product.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "base/sha256.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/host_platform.h"
#include "support/game_build.h"
#include "support/temp_dir.h"
#include "update/installation_lock.h"

namespace talmora::update {
namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture for each test, so no settings, state or lock file passes from
// one test to another.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override { engine_.Config.InstallDir = dir_.path(); }
  // Environment states lie two folders down, as in environments/qa/installed.json, so the parent
  // folders are made before the file is written.
  void WriteState(const std::string& relative, const State& value) {
    fs::create_directories(fs::path(dir_ / relative).parent_path());
    testing::WriteFile(dir_ / relative, EncodeState(value));
  }

  // Declared before engine_ and so destroyed after it: the directory outlives the engine that
  // works in it.
  testing::TempDir dir_;
  Engine engine_;
};

// A missing file, a missing field and an empty value give prod. The field's name matches in
// another case, its value does not: "Environment" loads, "Prod" is refused. The padded rows mark
// the size limit: the JSON text is 20 bytes, so 2^20 - 20 spaces make exactly 1048576 bytes, which
// loads, and one space more is refused.
TEST_F(EngineTest, LoadEnvironment) {
  struct Case {
    std::optional<std::string> settings;
    std::string environment, error;
  } cases[] = {
      {std::nullopt, "prod", ""},
      {R"({})", "prod", ""},
      {R"({"environment":""})", "prod", ""},
      {R"({"Environment":"qa"})", "qa", ""},
      {R"({"environment":"dev","other":1})", "dev", ""},
      {R"({"environment":"Prod"})", "", R"(invalid environment "Prod": choose prod, qa or dev)"},
      {R"({"environment":5})", "",
       "cannot read environment setting: json: cannot unmarshal number into field "
       "preferences.environment of type string"},
      {"{", "", "cannot read environment setting: invalid JSON"},
      // One name, padded with white space to the limit and past it: never read whole.
      {R"({"environment":"qa"})" + std::string((1 << 20) - 20, ' '), "qa", ""},
      {R"({"environment":"qa"})" + std::string((1 << 20) - 19, ' '), "",
       "environment setting exceeds limit"},
  };
  for (const auto& c : cases) {
    // A row without settings must find no file, not the one written for the row before it.
    fs::remove(dir_ / "settings.json");
    if (c.settings) testing::WriteFile(dir_ / "settings.json", *c.settings);
    // Anything but what the case loads, so that a setting not loaded shows.
    engine_.Environment =
        c.environment == "dev" ? release::Environment::kQa : release::Environment::kDev;
    auto loaded = engine_.LoadEnvironment();
    if (c.error.empty()) {
      ASSERT_TRUE(loaded) << loaded.error().message();
      EXPECT_EQ(release::EnvironmentName(engine_.Environment), c.environment);
    } else {
      ASSERT_FALSE(loaded);
      // The start is enough, so a message may go on with details after the expected text.
      EXPECT_TRUE(loaded.error().message().starts_with(c.error)) << loaded.error().message();
    }
  }
}

TEST_F(EngineTest, SelectEnvironmentSavesCompactlyAndRespectsTheLock) {
  ASSERT_TRUE(engine_.SelectEnvironment(release::Environment::kQa));
  EXPECT_EQ(engine_.Environment, release::Environment::kQa);
  EXPECT_EQ(platform::ReadFile(dir_ / "settings.json").value(), R"({"environment":"qa"})");
  EXPECT_EQ(platform::ReadFile(dir_ / "settings.json")->size(), 20u);

  auto held = platform::OpenLockFile(dir_ / "launcher.lock");
  // This lock is taken on a handle of its own, not through LockInstallation, so the engine has to
  // respect it although the holder is the same process. It stays held to the end of the test.
  ASSERT_TRUE(held && platform::Lock(*held));
  auto refused = engine_.SelectEnvironment(release::Environment::kDev);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "close the game before changing environments");
  // A refused switch changes neither memory nor disk; otherwise the engine would run in dev while
  // the next start loads qa.
  EXPECT_EQ(engine_.Environment, release::Environment::kQa);
  EXPECT_EQ(platform::ReadFile(dir_ / "settings.json").value(), R"({"environment":"qa"})");
}

// LoadDownloadLimit answers with a note, not an error. The note is empty for an absent, null, zero
// or offered limit; for another value it quotes the JSON as written, so "fast" keeps its quotation
// marks, and the limit becomes 0.
TEST_F(EngineTest, TheDownloadLimitIsOptionalAndAnUnknownOneIsIgnoredWithOneLine) {
  struct Case {
    std::optional<std::string> settings;
    int64_t limit;
    std::string note;  // "" for none
  } cases[] = {
      {std::nullopt, 0, ""},
      {R"({"environment":"qa"})", 0, ""},
      {R"({"download_limit":null})", 0, ""},
      {R"({"download_limit":0,"environment":"qa"})", 0, ""},
      {R"({"download_limit":5242880,"environment":"qa"})", 5 << 20, ""},
      {R"({"Download_Limit":26214400})", 25 << 20, ""},
      {R"({"download_limit":12345})", 0,
       "settings.json: download_limit 12345 is not an offered limit; downloads are not limited by "
       "it"},
      {R"({"download_limit":"fast"})", 0,
       R"(settings.json: download_limit "fast" is not an offered limit; downloads are not limited )"
       "by it"},
      {R"({"download_limit":-1048576})", 0,
       "settings.json: download_limit -1048576 is not an offered limit; downloads are not limited "
       "by it"},
      {"{", 0, ""},  // the environment's load reports a broken file
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings.value_or("(none)"));
    fs::remove(dir_ / "settings.json");
    if (c.settings) testing::WriteFile(dir_ / "settings.json", *c.settings);
    engine_.DownloadLimit->store(10 << 20);  // anything the case does not load
    EXPECT_EQ(engine_.LoadDownloadLimit(), c.note);
    EXPECT_EQ(engine_.DownloadLimit->load(), c.limit);
    // The limit never makes the environment's setting fail.
    if (c.settings != "{") {
      // Rows without an environment load too, as prod; the broken file is left out because
      // LoadEnvironment does fail on it.
      EXPECT_TRUE(engine_.LoadEnvironment());
    }
  }
}

TEST_F(EngineTest, TheLimitAndTheEnvironmentAreSavedBesideEachOtherUnderTheInstallationLock) {
  // There is no settings file yet, so this save also writes the environment the engine holds,
  // prod.
  ASSERT_TRUE(engine_.SaveDownloadLimit(1 << 20));
  EXPECT_EQ(platform::ReadFile(dir_ / "settings.json").value(),
            R"({"download_limit":1048576,"environment":"prod"})");
  // Each save rewrites the file but keeps the field it does not own: here the limit of 1048576
  // survives the switch to qa.
  ASSERT_TRUE(engine_.SelectEnvironment(release::Environment::kQa));
  EXPECT_EQ(platform::ReadFile(dir_ / "settings.json").value(),
            R"({"download_limit":1048576,"environment":"qa"})");
  {
    // Elsewhere (another process, as far as this one can tell) the lock keeps the file as it
    // is; the chosen limit holds for this run all the same.
    auto elsewhere = platform::OpenLockFile(dir_ / "launcher.lock");
    // The handle lives to the end of this block; LockInstallation below needs the lock free again.
    ASSERT_TRUE(elsewhere && platform::Lock(*elsewhere));
    auto unsaved = engine_.SaveDownloadLimit(10 << 20);
    ASSERT_FALSE(unsaved);
    EXPECT_EQ(unsaved.error().message(), "another launcher operation or launched game is running");
    EXPECT_EQ(engine_.DownloadLimit->load(), 10 << 20);
    EXPECT_EQ(platform::ReadFile(dir_ / "settings.json").value(),
              R"({"download_limit":1048576,"environment":"qa"})");
  }
  // A download of this process holds the lock; the limit it slows is saved all the same, and
  // the environment still waits for the lock.
  auto held = LockInstallation(dir_.path());
  ASSERT_TRUE(held) << held.error().message();
  // DownloadLimit is a pointer, so the copy stores into the same atomic value: 25 MiB set through
  // the copy is what engine_ reads next.
  Engine copy = engine_;
  ASSERT_TRUE(copy.SaveDownloadLimit(25 << 20));
  EXPECT_EQ(engine_.DownloadLimit->load(), 25 << 20) << "copies share the limit";
  ASSERT_TRUE(engine_.SaveDownloadLimit(0));
  EXPECT_EQ(platform::ReadFile(dir_ / "settings.json").value(), R"({"environment":"qa"})")
      << "off is the field left out";
  // Holding the installation lock in this process lets a limit be saved but not an environment be
  // switched.
  auto switched = engine_.SelectEnvironment(release::Environment::kDev);
  ASSERT_FALSE(switched);
  EXPECT_EQ(switched.error().message(), "close the game before changing environments");
  // The lock is no obstacle here, so the refusal is about the value: 3 << 20 is 3145728, which is
  // not offered. Unlike a save stopped by the lock, it leaves the limit in memory at 0, as the
  // last good save set it.
  auto refused = engine_.SaveDownloadLimit(3 << 20);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "download limit 3145728 is not offered");
  EXPECT_EQ(engine_.DownloadLimit->load(), 0);
  // A settings file that cannot be read keeps its bytes, and the chosen limit holds all the same.
  testing::WriteFile(dir_ / "settings.json", "{");
  // An offered value under this process's own lock, so the unreadable file is what makes the save
  // fail.
  auto unsaved = engine_.SaveDownloadLimit(5 << 20);
  ASSERT_FALSE(unsaved);
  EXPECT_EQ(engine_.DownloadLimit->load(), 5 << 20);
  EXPECT_EQ(platform::ReadFile(dir_ / "settings.json").value(), "{");
}

// An empty environment parses and shares prod's path at the top of the directory; an empty product
// in a row stands for the game.
TEST_F(EngineTest, StatePathPerProductAndEnvironment) {
  struct Case {
    std::string product, environment, path;
  } cases[] = {
      {"", "", "installed.json"},
      {"game", "prod", "installed.json"},
      {"game", "qa", "environments/qa/installed.json"},
      {"", "dev", "environments/dev/installed.json"},
      {"launcher", "qa", "installed.json"},
  };
  for (const auto& c : cases) {
    engine_.Product = c.product == "launcher" ? Product::kLauncher : Product::kGame;
    engine_.Environment = release::ParseEnvironment(c.environment).value();
    EXPECT_EQ(engine_.statePath(), dir_ / c.path) << c.product << "/" << c.environment;
  }
}

TEST_F(EngineTest, ReadStateChecksEnvironmentPlatformAndDirectory) {
  // A manifest that names no environment is accepted as prod, which is why the same state is
  // refused once it is found under qa.
  State prod{{"build-1", testing::OneFileGameManifest("")}, std::nullopt};
  WriteState("installed.json", prod);
  engine_.Environment = release::Environment::kProd;
  EXPECT_EQ(engine_.readState().value(), prod);
  EXPECT_EQ(engine_.InstalledVersion(), "1.0.0");

  // The prod state copied into the qa environment.
  WriteState("environments/qa/installed.json", prod);
  engine_.Environment = release::Environment::kQa;
  EXPECT_EQ(engine_.readState().error().message(), "installed environment mismatch");
  // InstalledVersion turns a failed read into an empty string, so callers get no reason from it;
  // readState has the reason.
  EXPECT_EQ(engine_.InstalledVersion(), "");
  engine_.Product = Product::kLauncher;  // the launcher product keeps no environments
  EXPECT_TRUE(engine_.readState());
  // Back to the game in prod, so that the refusals below come from the directory or the platform
  // and not from the environment.
  engine_.Product = Product::kGame;
  engine_.Environment = release::Environment::kProd;

  // One fault a row: a wrong prefix, a nested path, a capital letter, a trailing space.
  for (const std::string directory : {"release-1", "build-1/x", "Build-1", "build-1 "}) {
    WriteState("installed.json", {{directory, testing::OneFileGameManifest("prod")}, std::nullopt});
    EXPECT_EQ(engine_.readState().error().message(), "invalid installed state") << directory;
  }
  State foreign{{"build-1", testing::OneFileGameManifest("prod")}, std::nullopt};
  // Directory and environment are valid here, which leaves the platform as the reason for the
  // refusal.
  foreign.Current.Manifest.Platform = "windows-amd64";
  WriteState("installed.json", foreign);
  EXPECT_EQ(engine_.readState().error().message(), "invalid installed state");

  State with_bad_previous{{"build-2", testing::OneFileGameManifest("prod")},
                          InstalledState{"../x", {}}};
  WriteState("installed.json", with_bad_previous);
  EXPECT_TRUE(engine_.readState()) << "Previous is validated by its users";

  fs::remove(dir_ / "installed.json");
  // A missing state keeps its system code, so it can be told apart from a state that is present
  // but invalid.
  EXPECT_EQ(engine_.readState().error().system_code(), ENOENT);
  EXPECT_EQ(engine_.InstalledVersion(), "");
}

TEST_F(EngineTest, InstalledStateFileIsIndentedWithoutFinalLineBreak) {
  State value{{"build-a", testing::OneFileGameManifest("qa")},
              InstalledState{"build-b", testing::OneFileGameManifest("qa")}};
  std::string text = EncodeState(value);
  EXPECT_TRUE(text.starts_with("{\n  \"current\": {\n    \"directory\": \"build-a\",\n")) << text;
  EXPECT_FALSE(text.ends_with("\n"));
  EXPECT_EQ(DecodeState(text).value(), value);
  // EncodeInstalled writes one state compactly, unlike the indented file; the 35 characters
  // compared run up to the manifest's opening brace.
  EXPECT_EQ(EncodeInstalled(value.Current).substr(0, 35), R"({"directory":"build-a","manifest":{)");
}

TEST(BuildKey, DependsOnlyOnPlatformEntryAndFiles) {
  release::Manifest base = testing::OneFileGameManifest("prod");
  const std::string key = buildKey(base);
  EXPECT_EQ(key.size(), 64u);
  // The canonical text, spelled out.
  EXPECT_EQ(key, Sha256Hex(R"({"Platform":")" + base.Platform +
                           R"(","Entry":"talmora","Files":{"talmora":{"size":4,"sha256":")" +
                           Sha256Hex("game") + R"("}}})"));
  // Releases that differ in version, sequence, environment or archive name share a key as long as
  // platform, entry and files agree.
  auto same = base;
  same.Version = "9";
  same.Sequence = 4;
  same.Environment = "qa";
  same.Archive = "other.zip";
  EXPECT_EQ(buildKey(same), key);
  auto bigger = base;
  bigger.Files["talmora"].Size = 5;
  EXPECT_NE(buildKey(bigger), key);
  auto other_entry = base;
  other_entry.Files["bin"] = {1, Sha256Hex("x")};
  other_entry.Entry = "bin";
  // Both sides list the same two files and differ in Entry alone; comparing with key instead would
  // also pass because of the added file.
  EXPECT_NE(buildKey(other_entry), buildKey([&] {
              auto m = other_entry;
              m.Entry = "talmora";
              return m;
            }()));
  auto capitals = base;
  // The digest enters the key as written: the same hash in capitals gives another key, so its case
  // has to stay consistent.
  for (char& c : capitals.Files["talmora"].SHA256) c = static_cast<char>(std::toupper(c));
  EXPECT_NE(buildKey(capitals), key);
}

// A name needs the lower-case prefix and must be a single path part; "build-1/.." would lead back
// out of the build. Nothing has to follow the prefix, so "build-" passes.
TEST(ValidDirectory, Table) {
  struct Case {
    std::string name;
    bool valid;
  } cases[] = {{"build-", true},     {"build-3f9a", true},  {"Build-1", false},
               {"x/build-1", false}, {"build-1/..", false}, {"build-1 ", false},
               {"build", false},     {"", false},           {"build-a/b", false}};
  for (const auto& c : cases) EXPECT_EQ(validDirectory(c.name), c.valid) << c.name;
}

TEST(EngineNames, ActionsAndPhasesByName) {
  const std::pair<Action, const char*> actions[] = {{Action::kInstall, "install"},
                                                    {Action::kPlay, "play"},
                                                    {Action::kRepair, "repair"},
                                                    {Action::kCheck, "check"}};
  for (const auto& [action, name] : actions) {
    EXPECT_EQ(ActionName(action), name);
    EXPECT_EQ(ParseAction(name), action);
  }
  // Parsing is exact: capitals, trailing spaces and empty text give no action instead of a nearest
  // match.
  for (const char* other : {"", "Install", "dance", "install "})
    EXPECT_EQ(ParseAction(other), std::nullopt);

  const std::pair<Phase, const char*> phases[] = {{Phase::kChecking, "checking"},
                                                  {Phase::kAvailable, "available"},
                                                  {Phase::kVerifying, "verifying"},
                                                  {Phase::kDownloading, "downloading"},
                                                  {Phase::kInstalling, "installing"},
                                                  {Phase::kRunning, "running"},
                                                  {Phase::kReady, "ready"}};
  for (const auto& [phase, name] : phases) {
    EXPECT_EQ(PhaseText(phase), name);
    EXPECT_EQ(ParsePhase(name), phase);
  }
  EXPECT_EQ(ParsePhase("Ready"), std::nullopt);
}

}  // namespace
}  // namespace talmora::update
