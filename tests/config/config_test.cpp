/*
 * Writes small JSON configurations into a temporary directory and checks what LoadConfig makes of
 * them: resolved paths, defaults, or the exact error text. The fixture supplies a root file beside
 * the configuration, so a test that fails to load does so for the reason it sets up. Some tests
 * change the environment or the working directory, which belong to the whole process; they put
 * back what they need to before the first fatal assertion, because such an assertion returns from
 * the test at once.
 */
#include "config/config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "support/temp_dir.h"

namespace talmora::config {
namespace {

namespace fs = std::filesystem;

class LoadConfigTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::WriteFile(dir_ / "root.json", "{\"signed\":{}}"); }

  // Uses one fixed file name, so a second call in the same test replaces the earlier
  // configuration. That lets the table tests reuse one directory for all their rows.
  std::string Write(const std::string& json) {
    std::string path = dir_ / "launcher.json";
    testing::WriteFile(path, json);
    return path;
  }

  testing::TempDir dir_;
};

// The key "Metadata_URL" must still fill metadata_url, so key case is ignored, and the key
// "unknown" must not stop the load.
TEST_F(LoadConfigTest, MinimalFileResolvesRootBesideItAndDefaultsTheInstallDir) {
  ::setenv("XDG_DATA_HOME", "/data/home", 1);
  auto config = LoadConfig(Write(
      R"({"Metadata_URL":"https://r.example/metadata","targets_url":"https://r.example/targets",)"
      R"("trusted_root":"root.json","unknown":1})"));
  ::unsetenv("XDG_DATA_HOME");
  // The error is read only if the assertion fails, because the streamed part is not evaluated
  // otherwise.
  ASSERT_TRUE(config) << config.error().message();
  EXPECT_EQ(config->MetadataURL, "https://r.example/metadata");
  // The file names just "root.json"; the result is joined to the directory of the configuration,
  // not to the working directory.
  EXPECT_EQ(config->TrustedRoot, dir_ / "root.json");
  EXPECT_EQ(config->Root, "{\"signed\":{}}");
  // XDG_DATA_HOME was /data/home during the load, and the default adds Talmora/Game below it.
  EXPECT_EQ(config->InstallDir, "/data/home/Talmora/Game");
  EXPECT_FALSE(config->AllowLocalHTTP);
  EXPECT_EQ(config->StallSeconds, 30);
}

// Unlike trusted_root, a relative install_dir is resolved against the working directory, not the
// configuration's folder. The trusted_root here is absolute and must be opened as written.
TEST_F(LoadConfigTest, RelativeInstallDirFollowsTheWorkingDirectory) {
  auto config = LoadConfig(
      Write(R"({"metadata_url":"http://127.0.0.1:8080/m","targets_url":"http://localhost/t",)"
            R"("trusted_root":")" +
            dir_.path() +
            R"(/root.json","install_dir":"games/talmora",)"
            R"("allow_local_http":true})"));
  ASSERT_TRUE(config) << config.error().message();
  EXPECT_EQ(config->InstallDir, (fs::current_path() / "games/talmora").string());
  EXPECT_TRUE(config->AllowLocalHTTP);
}

// A bare "launcher.json" has no directory part to join, so trusted_root stays "root.json" and is
// found only because the working directory is the temporary one.
TEST_F(LoadConfigTest, RelativeConfigPathLeavesRootRelativeToWorkingDirectory) {
  Write(R"({"metadata_url":"https://r/m","targets_url":"https://r/t","trusted_root":"root.json",)"
        R"("install_dir":"/x"})");
  auto previous = fs::current_path();
  fs::current_path(dir_.path());
  auto config = LoadConfig("launcher.json");
  // Restored before the assertions, since a fatal one would leave later tests in a directory that
  // is about to be deleted.
  fs::current_path(previous);
  ASSERT_TRUE(config) << config.error().message();
  EXPECT_EQ(config->TrustedRoot, "root.json");
}

// The rows also fix the order of checks. Those with a bad URL, stall_seconds, transfer or rate but
// no trusted_root must report the bad value, so these are checked before the root is required.
TEST_F(LoadConfigTest, Failures) {
  struct Case {
    std::string json, message;
  } cases[] = {
      {R"({"metadata_url":"https://r/m","targets_url":"https://r/t"})",
       "a locally provisioned trusted_root is required"},
      {R"({"metadata_url":"https://r/m?x","targets_url":"https://r/t"})", "invalid repository URL"},
      {R"({"metadata_url":"https://r/m","targets_url":"http://127.0.0.1/t","trusted_root":"r"})",
       "repository requires HTTPS (HTTP loopback needs allow_local_http)"},
      {R"({"metadata_url":"https://r/m","targets_url":"https://r/t","trusted_root":"none.json"})",
       "open " + dir_.path() + "/none.json: no such file or directory"},
      {R"({"metadata_url":5})",
       "json: cannot unmarshal number into field Config.metadata_url of type string"},
      {R"({"allow_local_http":"yes"})",
       "json: cannot unmarshal string into field Config.allow_local_http of type bool"},
      {R"({"metadata_url":"https://r/m")", "invalid JSON: "},
      {"\"text\"", "json: cannot unmarshal string into value of type Config"},
      {R"({"metadata_url":"https://r/m","targets_url":"https://r/t","stall_seconds":-1})",
       "stall_seconds must be between 1 and 1800"},
      {R"({"metadata_url":"https://r/m","targets_url":"https://r/t","stall_seconds":1801})",
       "stall_seconds must be between 1 and 1800"},
      {R"({"metadata_url":"https://r/m","targets_url":"https://r/t","transfer":"zip"})",
       "transfer must be \"ranges\" or \"archive\""},
      {R"({"metadata_url":"https://r/m","targets_url":"https://r/t","max_download_rate":-1})",
       "max_download_rate must not be negative"},
      {R"({"max_download_rate":"fast"})",
       "json: cannot unmarshal string into field Config.max_download_rate of type int64"},
  };
  for (const auto& c : cases) {
    auto config = LoadConfig(Write(c.json));
    ASSERT_FALSE(config) << c.json;
    // Compares only the start of the message, because the "invalid JSON: " row leaves the parser's
    // detail after the prefix open.
    EXPECT_TRUE(config.error().message().starts_with(c.message)) << config.error().message();
  }
}

// An optional key takes its default only when absent; a value written out is held to the range
// the README gives, 0 and the empty text included.
TEST_F(LoadConfigTest, OptionalKeysTakeTheirDefaultsOnlyWhenAbsent) {
  struct Case {
    std::string keys;     // after the required ones
    // The refusal is compared in full here, and the fields below it are then ignored. A row that
    // loads and leaves them out expects the defaults: 30 seconds, "ranges" and no rate limit. The
    // null row shows that null counts as absent.
    std::string refusal;  // empty: loads
    int64_t stall_seconds = 30;
    std::string transfer = "ranges";
    int64_t max_download_rate = 0;
  } cases[] = {
      {"", ""},
      {R"(,"stall_seconds":null,"transfer":null,"max_download_rate":null)", ""},
      {R"(,"stall_seconds":0)", "stall_seconds must be between 1 and 1800"},
      {R"(,"stall_seconds":1)", "", 1},
      {R"(,"stall_seconds":1800)", "", 1800},
      {R"(,"stall_seconds":1801)", "stall_seconds must be between 1 and 1800"},
      {R"(,"stall_seconds":-30)", "stall_seconds must be between 1 and 1800"},
      {R"(,"transfer":"")", R"(transfer must be "ranges" or "archive")"},
      {R"(,"transfer":"ranges")", "", 30, "ranges"},
      {R"(,"transfer":"archive")", "", 30, "archive"},
      {R"(,"transfer":"Archive")", R"(transfer must be "ranges" or "archive")"},
      {R"(,"transfer":" ranges")", R"(transfer must be "ranges" or "archive")"},
      // 0 is a documented value here: no limit, as when absent.
      {R"(,"max_download_rate":0)", "", 30, "ranges", 0},
      {R"(,"max_download_rate":1)", "", 30, "ranges", 1},
      {R"(,"max_download_rate":-1)", "max_download_rate must not be negative"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    // The required keys are valid and install_dir is given, so a refusal can come only from the
    // row's own keys and the environment plays no part.
    auto config = LoadConfig(Write(
        R"({"metadata_url":"https://r/m","targets_url":"https://r/t","trusted_root":"root.json",)"
        R"("install_dir":"/x")" +
        c.keys + "}"));
    if (!c.refusal.empty()) {
      ASSERT_FALSE(config);
      EXPECT_EQ(config.error().message(), c.refusal);
      continue;
    }
    ASSERT_TRUE(config) << config.error().message();
    EXPECT_EQ(config->StallSeconds, c.stall_seconds);
    EXPECT_EQ(TransferModeName(config->Transfer), c.transfer);
    EXPECT_EQ(config->MaxDownloadRate, c.max_download_rate);
    // Both reach every transfer from the repository.
    const net::HttpSettings settings = RepositoryHttpSettings(*config);
    // The plain number from the file must arrive as seconds: 1800 becomes a 30-minute stall
    // window.
    EXPECT_EQ(settings.stall_window, std::chrono::seconds(c.stall_seconds));
    EXPECT_EQ(settings.max_receive_rate, c.max_download_rate);
  }
}

// The added "launcher is not configured" prefix must not lose the cause: callers can still read
// ENOENT from the error.
TEST_F(LoadConfigTest, MissingFileIsNotConfiguredAndKeepsTheSystemError) {
  auto config = LoadConfig(dir_ / "absent.json");
  ASSERT_FALSE(config);
  EXPECT_EQ(config.error().message(), "launcher is not configured: open " + dir_.path() +
                                          "/absent.json: no such file or directory");
  EXPECT_EQ(config.error().system_code(), ENOENT);
}

TEST_F(LoadConfigTest, NoInstallDirAndNoDataFolderFails) {
  // Copied into a string because the pointer from getenv may no longer be valid once the variable
  // is unset.
  std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("HOME");
  auto config = LoadConfig(Write(
      R"({"metadata_url":"https://r/m","targets_url":"https://r/t","trusted_root":"root.json"})"));
  // Runs before the assertions so that a failure cannot leave later tests without HOME. A HOME
  // that was unset or empty stays unset.
  if (!home.empty()) ::setenv("HOME", home.c_str(), 1);
  ASSERT_FALSE(config);
  EXPECT_EQ(config.error().message(), "$XDG_DATA_HOME and $HOME are not defined");
}

}  // namespace
}  // namespace talmora::config
