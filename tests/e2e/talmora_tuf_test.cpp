// The operator tool, run as a process against a loopback repository.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "support/process.h"
#include "support/served_repo.h"
#include "support/temp_dir.h"
#include "support/tuf_repo.h"

namespace talmora {
namespace {

namespace fs = std::filesystem;

// Runs the tool as a separate process and judges it by exit code, standard output and standard
// error. Before a test, the fixture publishes a repository with one target, whose content is "M",
// and serves it over loopback. Runs within a test share the "meta" directory, so init has to come
// first: it leaves the trusted root that refresh and download start from.
const std::string kTool = TALMORA_TUF_BINARY;

class TalmoraTufTool : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_.Apply(R"([{"op":"init"},{"op":"target","path":"game/windows-amd64.json","content":"M"},
                    {"op":"publish"}])");
  }
  testing::ProcessResult Tool(std::vector<std::string> args) {
    return testing::RunProcess(kTool, args);
  }
  std::vector<std::string> Download() {
    return {"--metadata-dir",    dir_ / "meta",
            "--metadata-url",    served_.metadata_url(),
            "--target-name",     "game/windows-amd64.json",
            "--target-base-url", served_.targets_url(),
            "--target-dir",      dir_ / "out",
            "download"};
  }

  // Order matters: the server needs a directory under dir_, and repo_ writes into the one the
  // server names. Destruction runs in reverse, so dir_ outlives both.
  testing::TempDir dir_;
  testing::ServedRepo served_{dir_ / "repo"};
  testing::TufRepo repo_{served_.directory()};
};

TEST_F(TalmoraTufTool, InitRefreshDownload) {
  auto init = Tool({"--metadata-dir", dir_ / "meta", "init", repo_.trusted_root()});
  ASSERT_EQ(init.exit_code, 0) << init.err;
  auto refresh =
      Tool({"--metadata-dir", dir_ / "meta", "--metadata-url", served_.metadata_url(), "refresh"});
  ASSERT_EQ(refresh.exit_code, 0) << refresh.err;
  auto download = Tool(Download());
  ASSERT_EQ(download.exit_code, 0) << download.err;
  // The slash in the target name is escaped as %2F, so the target is one file directly in "out",
  // not a file in a "game" subdirectory.
  std::string local = dir_ / "out/game%2Fwindows-amd64.json";
  EXPECT_EQ(download.out, local + "\n");
  EXPECT_EQ(platform::ReadFile(local).value(), "M");
  // Already there and matching: nothing is fetched from the targets.
  int before = served_.server().requests();
  ASSERT_EQ(Tool(Download()).exit_code, 0);
  // The difference leaves out requests made by the earlier runs. Two means the snapshot and
  // targets metadata were not fetched again either.
  EXPECT_EQ(served_.server().requests() - before, 2) << "only 2.root.json and timestamp.json";
}

TEST_F(TalmoraTufTool, FailuresAreOneLineAndExitOne) {
  ASSERT_EQ(Tool({"--metadata-dir", dir_ / "meta", "init", repo_.trusted_root()}).exit_code, 0);
  // Still valid JSON, so the refresh fails on the missing signatures and not on parsing.
  testing::WriteFile(repo_.metadata() + "/timestamp.json", "{}");
  auto refresh =
      Tool({"--metadata-dir", dir_ / "meta", "--metadata-url", served_.metadata_url(), "refresh"});
  EXPECT_EQ(refresh.exit_code, 1);
  EXPECT_EQ(refresh.err, "timestamp metadata has no \"signatures\"\n");

  auto remote_http = Tool({"--metadata-dir", dir_ / "meta", "--metadata-url",
                           "http://example.com/metadata", "refresh"});
  EXPECT_EQ(remote_http.exit_code, 1);
  EXPECT_EQ(remote_http.err, "repository requires HTTPS (HTTP loopback needs allow_local_http)\n");

  // Init never ran on "empty", so there is no root to start from.
  auto no_root =
      Tool({"--metadata-dir", dir_ / "empty", "--metadata-url", served_.metadata_url(), "refresh"});
  EXPECT_EQ(no_root.exit_code, 1);
  EXPECT_NE(no_root.err.find("root.json: no such file or directory"), std::string::npos);

  // Bad usage exits with 2, apart from the 1 of a failed operation.
  EXPECT_EQ(Tool({"--bogus"}).exit_code, 2);
  EXPECT_EQ(Tool({"--metadata-dir", dir_ / "meta", "explode"}).err, "unknown command: explode\n");
}

}  // namespace
}  // namespace talmora
