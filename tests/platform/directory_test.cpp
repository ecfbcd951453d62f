#include "platform/directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "support/temp_dir.h"

namespace talmora::platform {
namespace {

using testing::ReadText;
using testing::TempDir;
using testing::WriteFile;

const Directory::Entry* Find(const std::vector<Directory::Entry>& entries,
                             const std::string& name) {
  auto found = std::find_if(entries.begin(), entries.end(),
                            [&](const Directory::Entry& entry) { return entry.name == name; });
  return found == entries.end() ? nullptr : &*found;
}

TEST(DirectoryTest, WritesRenamesListsAndRemovesInsideItsFolderOnly) {
  TempDir temp;
  WriteFile(temp / "outside", "kept");
  ASSERT_EQ(::symlink((temp / "outside").c_str(), (temp / "link").c_str()), 0);
  auto directory = Directory::Open(temp.path());
  ASSERT_TRUE(directory) << directory.error().message();

  ASSERT_TRUE(directory->WriteNew(".new", "frame", 0600));
  EXPECT_FALSE(directory->WriteNew(".new", "again", 0600)) << "an existing name is never reused";
  EXPECT_FALSE(directory->WriteNew("link", "through", 0600)) << "a link is never written through";
  ASSERT_TRUE(directory->Rename(".new", "frame"));
  EXPECT_EQ(ReadText(temp / "frame"), "frame");
  EXPECT_EQ(ReadText(temp / "outside"), "kept");

  auto entries = directory->List();
  ASSERT_TRUE(entries) << entries.error().message();
  EXPECT_EQ(entries->size(), 3u) << "neither . nor .. nor the renamed name";
  ASSERT_NE(Find(*entries, "frame"), nullptr);
  EXPECT_TRUE(Find(*entries, "frame")->regular);
  EXPECT_GT(Find(*entries, "frame")->modified_ns, 0);
  ASSERT_NE(Find(*entries, "link"), nullptr);
  EXPECT_FALSE(Find(*entries, "link")->regular) << "a link is listed as a link";

  ASSERT_TRUE(directory->Remove("link"));
  EXPECT_TRUE(directory->Remove("link")) << "a name already gone is no error";
  EXPECT_EQ(ReadText(temp / "outside"), "kept");
}

TEST(DirectoryTest, NamesThatLeaveTheFolderAndFoldersThatAreLinksAreRefused) {
  TempDir temp;
  ASSERT_EQ(::mkdir((temp / "inner").c_str(), 0700), 0);
  WriteFile(temp / "victim", "kept");
  auto inner = Directory::Open(temp / "inner");
  ASSERT_TRUE(inner);
  for (const std::string& name :
       std::vector<std::string>{"../victim", "..", ".", "", std::string("a\0b", 3)}) {
    EXPECT_FALSE(inner->WriteNew(name, "x", 0600)) << name;
    EXPECT_FALSE(inner->Remove(name)) << name;
    EXPECT_FALSE(inner->Rename(name, "x")) << name;
  }
  EXPECT_EQ(ReadText(temp / "victim"), "kept");

  ASSERT_EQ(::symlink((temp / "inner").c_str(), (temp / "alias").c_str()), 0);
  EXPECT_FALSE(Directory::Open(temp / "alias"));
  EXPECT_FALSE(Directory::Open(temp / "victim")) << "a file is not a folder";
}

}  // namespace
}  // namespace talmora::platform
