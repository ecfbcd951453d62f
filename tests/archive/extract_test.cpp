// Unpacking archives, honest and hostile, against a signed manifest.
#include "archive/extract.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/sha256.h"
#include "platform/files.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace talmora::archive {
namespace {

namespace fs = std::filesystem;

// Zip builds the archive from a JSON list of entries, and Extract unpacks it into an emptied
// target against `manifest_`, which a test may change in between. GoogleTest makes a new fixture,
// and so a new directory, for each test.
class ExtractTest : public ::testing::Test {
 protected:
  ExtractTest() {
    manifest_.Schema = 1;
    manifest_.Version = "1";
    manifest_.Platform = "linux-amd64";
    manifest_.Archive = "a.zip";
    manifest_.Entry = "bin/game";
    // Sizes and hashes belong to the contents in kGood; change both or neither.
    manifest_.Files = {{"bin/game", {4, Sha256Hex("GAME")}}, {"data/a.pak", {3, Sha256Hex("AAA")}}};
  }
  void Zip(const std::string& entries) {
    auto made = testing::RunProcess(
        "/usr/bin/env", {"python3", TALMORA_TEST_SUPPORT "/make-zip.py", archive_, entries});
    ASSERT_EQ(made.exit_code, 0) << made.err;
  }
  Status Extract() {
    // Some tests extract several times; files left by an earlier round would otherwise be there
    // for the next.
    fs::remove_all(target_);
    fs::create_directories(target_);
    return extract(Context::Background(), archive_, target_, manifest_);
  }

  // Has to stay ahead of the two paths, whose initialisers use it: members are initialised in the
  // order they are declared.
  testing::TempDir dir_;
  std::string archive_ = dir_ / "a.zip";
  std::string target_ = dir_ / "build-x";
  release::Manifest manifest_;
};

// Without the enclosing brackets, so that a test can put further entries before or after these
// two.
const std::string kGood = R"({"name":"bin/game","data":"GAME"},{"name":"data/a.pak","data":"AAA"})";

TEST_F(ExtractTest, UnpacksExactlyTheManifestWithOwnerOnlyModes) {
  Zip("[" + kGood + R"(,{"name":"unused/","dir":true},{"name":"bin/","dir":true}])");
  ASSERT_TRUE(Extract());
  EXPECT_EQ(platform::ReadFile(target_ + "/bin/game").value(), "GAME");
  struct stat info {};
  ::stat((target_ + "/bin/game").c_str(), &info);
  // The mask drops the file type bits. The manifest's Entry gets 0700, the data file below 0600.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ::stat((target_ + "/data/a.pak").c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(target_ + "/unused")) << "directory entries create nothing";
}

// An empty stored file has nothing after its local header; the archive may end its slot right
// there, first, in the middle or last.
TEST_F(ExtractTest, EmptyStoredFilesAreUnpackedWhereverTheyLie) {
  // The manifest has to list them too, or the archive would be refused for holding more than was
  // signed.
  for (const char* name : {"a/first", "c/middle", "z/last"})
    manifest_.Files[name] = {0, Sha256Hex("")};
  Zip(R"([{"name":"a/first","stored":true},{"name":"bin/game","data":"GAME"},)"
      R"({"name":"c/middle","stored":true},{"name":"data/a.pak","data":"AAA"},)"
      R"({"name":"z/last","stored":true}])");
  auto extracted = Extract();
  ASSERT_TRUE(extracted) << extracted.error().message();
  for (const char* name : {"a/first", "c/middle", "z/last"}) {
    EXPECT_EQ(platform::ReadFile(target_ + "/" + name).value(), "") << name;
  }
}

TEST_F(ExtractTest, HostileArchivesAreRefused) {
  // "GAMES" has five bytes where the manifest says four, so it is refused as differing from the
  // manifest. "G4ME" has the right size, and its hash alone gives it away, hence the other
  // message. With 9999 directories the two files make 10,001 entries.
  struct Case {
    std::string entries, message;
  } cases[] = {
      {kGood + R"(,{"name":"extra.dll","data":"X"})",
       "ZIP differs from signed manifest: \"extra.dll\""},
      {kGood + R"(,{"name":"data/a.pak","data":"AAA"})",
       "ZIP differs from signed manifest: \"data/a.pak\""},
      {R"({"name":"bin/game","data":"GAME","mode":41471},{"name":"data/a.pak","data":"AAA"})",
       "ZIP differs from signed manifest: \"bin/game\""},
      {R"({"name":"bin/game","data":"GAMES"},{"name":"data/a.pak","data":"AAA"})",
       "ZIP differs from signed manifest: \"bin/game\""},
      {R"({"name":"bin/game","data":"GAME"})", "ZIP is missing signed files"},
      {R"({"name":"x/../../","dir":true},)" + kGood, "unsafe ZIP directory"},
      {R"({"name":"bin/game","data":"G4ME"},{"name":"data/a.pak","data":"AAA"})",
       "installed file verification failed: bin/game"},
      {kGood + R"(,{"dirs":9999})", "too many ZIP entries"},
  };
  for (const auto& c : cases) {
    Zip("[" + c.entries + "]");
    auto extracted = Extract();
    ASSERT_FALSE(extracted) << c.message;
    EXPECT_EQ(extracted.error().message(), c.message);
  }
  // One directory fewer: 9,998 and the two files are exactly the limit.
  Zip("[" + kGood + R"(,{"dirs":9998}])");
  EXPECT_TRUE(Extract()) << "10,000 entries are allowed";
}

TEST_F(ExtractTest, CancellationStopsUnpacking) {
  Zip("[" + kGood + "]");
  // Cancelled before the call, so the outcome does not depend on timing.
  Context cancelled = Context::WithCancel(Context::Background());
  cancelled.Cancel();
  fs::create_directories(target_);
  // Called directly because the fixture's Extract passes a context that is not cancelled.
  auto extracted = extract(cancelled, archive_, target_, manifest_);
  ASSERT_FALSE(extracted);
  EXPECT_TRUE(Is(extracted.error(), kCanceled));
}

}  // namespace
}  // namespace talmora::archive
