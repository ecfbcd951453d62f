/*
 * Runs verify over a build on disk three times: intact, with an unlisted file added, and with one
 * listed file damaged.
 */
#include "update/verify.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/sha256.h"
#include "support/temp_dir.h"
#include "update/engine.h"

namespace talmora::update {
namespace {

namespace fs = std::filesystem;

TEST(Verify, NamesAFailingFileAndWrapsTheSentinel) {
  testing::TempDir dir;
  InstalledState build;
  build.Directory = "build-1";
  fs::create_directories(dir / "build-1/data");
  // Each file holds its own name, so size and digest follow from the name.
  for (int i = 0; i < 50; ++i) {
    std::string name = "data/f" + std::to_string(i);
    testing::WriteFile(dir / "build-1/" + name, name);
    build.Manifest.Files[name] = {static_cast<int64_t>(name.size()), Sha256Hex(name)};
  }
  EXPECT_TRUE(verify(dir.path(), build));
  testing::WriteFile(dir / "build-1/extra", "not listed");
  EXPECT_TRUE(verify(dir.path(), build)) << "files the manifest does not list are ignored";

  // Both contents are 8 bytes long, so the digest has to reveal the damage.
  testing::WriteFile(dir / "build-1/data/f17", "data/f1X");  // same size, other content
  auto damaged = verify(dir.path(), build);
  ASSERT_FALSE(damaged);
  // The sentinel still matches although the message gains the file's name.
  EXPECT_TRUE(Is(damaged.error(), kInstalledFilesNeedRepair));
  EXPECT_EQ(damaged.error().message(), "installed game files need repair: data/f17");
}

}  // namespace
}  // namespace talmora::update
