/*
 * Runs Directory against real temporary folders and checks the disk through separate helpers as
 * well as through the class. A Directory is opened on a path, then takes single names inside it,
 * and the tests hold it to that: names that would lead elsewhere fail, and links are not gone
 * through unless Open is given kFollow. The last test walks the sequence that replaces a file,
 * from creating a temporary name to syncing the folder after the rename.
 */
#include "platform/directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/file_io.h"
#include "platform/files.h"
#include "support/temp_dir.h"

namespace talmora::platform {
namespace {

using testing::ReadText;
using testing::TempDir;
using testing::WriteFile;

// The pointer leads into `entries` and is good only while that vector lives unchanged. An absent
// name gives nullptr, so the tests assert on it before they read a field.
const Directory::Entry* Find(const std::vector<Directory::Entry>& entries,
                             const std::string& name) {
  auto found = std::find_if(entries.begin(), entries.end(),
                            [&](const Directory::Entry& entry) { return entry.name == name; });
  return found == entries.end() ? nullptr : &*found;
}

// The system's error code of a failed operation; 0 when it succeeded.
template <typename R>
int CodeOf(const R& result) {
  return result ? 0 : result.error().system_code();
}

TEST(DirectoryTest, WritesRenamesListsAndRemovesInsideItsFolderOnly) {
  TempDir temp;
  WriteFile(temp / "outside", "kept");
  // The link leads to a file with known text, so a write that went through it would show in
  // `outside`.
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
  EXPECT_EQ(Find(*entries, "frame")->kind, Directory::Kind::kFile);
  EXPECT_GT(Find(*entries, "frame")->modified_ns, 0);
  ASSERT_NE(Find(*entries, "link"), nullptr);
  EXPECT_EQ(Find(*entries, "link")->kind, Directory::Kind::kLink) << "a link is listed as a link";

  ASSERT_TRUE(directory->Remove("link"));
  EXPECT_TRUE(directory->Remove("link")) << "a name already gone is no error";
  // Read again after the removal: only the link itself may go, not the file it leads to.
  EXPECT_EQ(ReadText(temp / "outside"), "kept");
}

TEST(DirectoryTest, NamesThatLeaveTheFolderAndFoldersThatAreLinksAreRefused) {
  TempDir temp;
  ASSERT_EQ(::mkdir((temp / "inner").c_str(), 0700), 0);
  WriteFile(temp / "victim", "kept");
  auto inner = Directory::Open(temp / "inner");
  ASSERT_TRUE(inner);
  // The last name is built with its length, since a plain literal would end at the zero byte and
  // test just `a`.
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

TEST(DirectoryTest, ListsEachKindAndOpensOnlyRegularFilesWithoutFollowingLinks) {
  TempDir temp;
  WriteFile(temp / "outside", "kept");
  ASSERT_EQ(::mkdir((temp / "outside-dir").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((temp / "root").c_str(), 0700), 0);
  WriteFile(temp / "root/file", "content");
  ASSERT_EQ(::mkdir((temp / "root/folder").c_str(), 0700), 0);
  ASSERT_EQ(::symlink((temp / "outside").c_str(), (temp / "root/file-link").c_str()), 0);
  ASSERT_EQ(::symlink((temp / "outside-dir").c_str(), (temp / "root/dir-link").c_str()), 0);
  // Nobody ever writes to it: an open that waited for a writer would never return.
  ASSERT_EQ(::mkfifo((temp / "root/fifo").c_str(), 0600), 0);
  auto root = Directory::Open(temp / "root");
  ASSERT_TRUE(root) << root.error().message();
  auto entries = root->List();
  ASSERT_TRUE(entries) << entries.error().message();
  // The five made under `root`; `outside` and `outside-dir` lie beside it and serve only as link
  // targets.
  EXPECT_EQ(entries->size(), 5u);

  struct Case {
    std::string name;
    Directory::Kind kind;
    bool opens_as_file;
    const Error* refused_as_file;  // what OpenRegular fails with, when it fails
    bool opens_as_folder;
    const Error* refused_as_folder;  // what Child fails with; nullptr: the system's error
  };
  // Links are refused with kLinkRefused whichever way they are opened, even `dir-link` by
  // OpenRegular, where kNotRegular would fit its target too. For `file` and `fifo` the folder
  // column holds nullptr, as the system's own error is expected there.
  const std::vector<Case> cases = {
      {"file", Directory::Kind::kFile, true, nullptr, false, nullptr},
      {"folder", Directory::Kind::kDirectory, false, &kNotRegular, true, nullptr},
      {"file-link", Directory::Kind::kLink, false, &kLinkRefused, false, &kLinkRefused},
      {"dir-link", Directory::Kind::kLink, false, &kLinkRefused, false, &kLinkRefused},
      {"fifo", Directory::Kind::kOther, false, &kNotRegular, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(Find(*entries, c.name), nullptr);
    EXPECT_EQ(Find(*entries, c.name)->kind, c.kind);
    auto entry = root->Stat(c.name);
    ASSERT_TRUE(entry) << entry.error().message();
    EXPECT_EQ(entry->kind, c.kind);

    auto file = root->OpenRegular(c.name);
    EXPECT_EQ(file.has_value(), c.opens_as_file);
    if (!file && c.refused_as_file != nullptr) {
      EXPECT_TRUE(Is(file.error(), *c.refused_as_file)) << file.error().message();
      EXPECT_NE(file.error().message().find(temp / ("root/" + c.name)), std::string::npos);
    }
    auto folder = root->Child(c.name);
    EXPECT_EQ(folder.has_value(), c.opens_as_folder);
    if (!folder) {
      // Without a named error the check turns round: kLinkRefused stands in, and Is must give
      // false. For `fifo` that means Child fails, but not by calling it a link.
      const Error& expected = c.refused_as_folder != nullptr ? *c.refused_as_folder : kLinkRefused;
      EXPECT_EQ(Is(folder.error(), expected), c.refused_as_folder != nullptr)
          << folder.error().message();
    }
  }
  auto content = root->OpenRegular("file");
  ASSERT_TRUE(content);
  std::string read;
  ASSERT_TRUE(ReadChunks(content->get(), "file", [&](std::string_view chunk) -> Status {
    read.append(chunk);
    return {};
  }));
  EXPECT_EQ(read, "content");
  EXPECT_EQ(CodeOf(root->Stat("absent")), ENOENT);

  EXPECT_FALSE(root->CreateNew("file-link", 0644)) << "a link is never created through";
  EXPECT_EQ(ReadText(temp / "outside"), "kept");
  EXPECT_FALSE(Directory::Open(temp / "root/dir-link"));
  // The same path as in the check before, so only kFollow makes the difference; `outside-dir` is
  // empty, hence no names.
  auto followed = Directory::Open(temp / "root/dir-link", Directory::Link::kFollow);
  ASSERT_TRUE(followed) << "a folder the user named may be reached through a link";
  EXPECT_EQ(followed->Names()->size(), 0u);
}

TEST(DirectoryTest, MakesFoldersAndReplacesAFileThroughTheDurablePath) {
  TempDir temp;
  auto root = Directory::Open(temp.path());
  ASSERT_TRUE(root);
  // The result has two layers: the outer says whether the call worked, the inner bool whether the
  // folder is new. A second call therefore succeeds and yields false.
  auto made = root->MakeDir("site", 0755);
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_TRUE(*made);
  made = root->MakeDir("site", 0755);
  ASSERT_TRUE(made);
  EXPECT_FALSE(*made) << "an existing folder is not new";
  ASSERT_TRUE(root->Sync());
  auto site = root->Child("site");
  ASSERT_TRUE(site) << site.error().message();
  EXPECT_EQ(site->path(), temp / "site");
  WriteFile(temp / "site/index", "old");

  // A whole new file beside the old one, flushed, renamed over it, and the rename flushed.
  for (const std::string_view content : {"new", "newer"}) {
    // The first round replaces `old`, the second the `new` of the round before, so the rename must
    // work over an existing name and must leave `.next` free to be created again.
    auto out = site->CreateNew(".next", 0644);
    ASSERT_TRUE(out) << out.error().message();
    ASSERT_TRUE(WriteAll(out->get(), content, ".next"));
    ASSERT_TRUE(Sync(out->get(), ".next"));
    // Asked while `.next` still exists, before the rename: CreateNew fails and does not open the
    // file already there.
    EXPECT_EQ(CodeOf(site->CreateNew(".next", 0644)), EEXIST);
    ASSERT_TRUE(site->Rename(".next", "index"));
    ASSERT_TRUE(site->Sync());
    EXPECT_EQ(ReadText(temp / "site/index"), content);
  }
  EXPECT_EQ(site->Names()->size(), 1u) << "no temporary name is left behind";
  // A name is one step only. Even with `site` in place, `site/inner` is EINVAL and not a path to
  // walk.
  EXPECT_EQ(CodeOf(root->MakeDir("site/inner", 0755)), EINVAL);
  EXPECT_EQ(CodeOf(root->Child("..")), EINVAL);
}

}  // namespace
}  // namespace talmora::platform
