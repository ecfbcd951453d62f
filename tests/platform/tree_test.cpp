// Walking and removing whole trees on both systems; the links that only Linux lets a test plant
// here show that neither ever follows one.
#include "platform/tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/path.h"
#include "platform/atomic_write.h"
#include "platform/files.h"
#include "support/temp_dir.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace talmora::platform {
namespace {

// Each test gets its own tree in a temporary folder: three files under "build", and
// "outside/precious" beside it as the witness that work on "build" stays inside "build".
class TreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"build/bin", "build/data/maps", "outside"}) {
      ASSERT_TRUE(MakeDirs(At(folder), 0700));
    }
    // Each file holds its own relative path as content, so a later check can tell which file it
    // reads: "outside/precious" is 16 bytes long.
    for (const char* file :
         {"build/bin/game", "build/data/a.pak", "build/data/maps/m1", "outside/precious"}) {
      ASSERT_TRUE(AtomicWrite(At(file), file, 0600));
    }
  }
  std::string At(const std::string& relative) const { return path::Join(dir_.path(), relative); }

  testing::TempDir dir_;
};

TEST_F(TreeTest, AWalkSeesEveryEntryAFolderFirstAndEntersOnlyWhereAsked) {
  std::vector<std::string> seen;
  // Returning false for "data/maps" still lists that folder but keeps the walk out of it, so
  // "data/maps/m1" must be absent below.
  ASSERT_TRUE(WalkTree(At("build"), [&](const TreeEntry& entry) {
    seen.push_back(entry.relative);
    return entry.relative != "data/maps";
  }));
  // Siblings may come in any order, so the names are compared sorted; `seen` keeps the walk's
  // order for the check that "data" precedes "data/a.pak".
  std::vector<std::string> sorted = seen;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted,
            (std::vector<std::string>{"bin", "bin/game", "data", "data/a.pak", "data/maps"}));
  EXPECT_LT(std::find(seen.begin(), seen.end(), "data") - seen.begin(),
            std::find(seen.begin(), seen.end(), "data/a.pak") - seen.begin());
}

TEST_F(TreeTest, RemovingATreeTakesEverythingAndAGoneTreeIsNoError) {
  ASSERT_TRUE(RemoveTree(At("build/data")));
  EXPECT_FALSE(Exists(At("build/data")));
  EXPECT_TRUE(Exists(At("build/bin/game")));
  // The root may also be a single file.
  ASSERT_TRUE(RemoveTree(At("build/bin/game")));
  EXPECT_FALSE(Exists(At("build/bin/game")));
  EXPECT_TRUE(RemoveTree(At("build/data")));
  // Here even the parent folders are absent, which counts as already removed too.
  EXPECT_TRUE(RemoveTree(At("nothing/below/here")));
  EXPECT_EQ(RegularFileSize(At("outside/precious")), 16);
  // Only a regular file has a size: a folder gives nullopt just as an absent name does.
  EXPECT_EQ(RegularFileSize(At("outside")), std::nullopt);
  EXPECT_EQ(RegularFileSize(At("absent")), std::nullopt);
}

#ifndef _WIN32
TEST_F(TreeTest, LinksAreListedAndRemovedNeverFollowed) {
  ASSERT_EQ(::symlink(At("outside").c_str(), At("build/data/linked").c_str()), 0);
  ASSERT_EQ(::symlink(At("outside/precious").c_str(), At("build/bin/file-link").c_str()), 0);
  std::vector<std::string> seen;
  ASSERT_TRUE(WalkTree(At("build"), [&](const TreeEntry& entry) {
    // Both links must be reported as kLink, not as the folder or file they name.
    if (entry.kind == Directory::Kind::kLink) seen.push_back(entry.relative);
    return true;
  }));
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"bin/file-link", "data/linked"}));
  // The target is a regular file of 16 bytes, so nullopt shows that the link itself was examined.
  EXPECT_EQ(RegularFileSize(At("build/bin/file-link")), std::nullopt);

  ASSERT_TRUE(RemoveTree(At("build")));
  EXPECT_FALSE(Exists(At("build")));
  EXPECT_EQ(ReadFile(At("outside/precious")).value(), "outside/precious");
  // A link in the tree's own place goes, what it names stays.
  ASSERT_EQ(::symlink(At("outside").c_str(), At("link-to-outside").c_str()), 0);
  ASSERT_TRUE(RemoveTree(At("link-to-outside")));
  EXPECT_FALSE(IsSymlink(At("link-to-outside")));
  EXPECT_TRUE(Exists(At("outside/precious")));
}
#endif

}  // namespace
}  // namespace talmora::platform
