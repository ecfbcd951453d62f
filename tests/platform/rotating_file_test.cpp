#include "platform/rotating_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/files.h"
#include "support/temp_dir.h"

namespace talmora::platform {
namespace {

using testing::TempDir;
using testing::WriteFile;

std::string Read(const std::string& path) { return ReadFile(path).value_or("<missing>"); }

TEST(RotatingFile, TurnsAtTheLimitWithoutLosingTheLatestLines) {
  TempDir dir;
  const std::string log = dir / "launcher.log";
  WriteFile(log, "old run\n");
  auto file = RotatingFile::Open(log, 30);
  ASSERT_TRUE(file) << file.error().message();
  std::string since_turn;
  for (int i = 0; i < 9; ++i) {
    const std::string line = "line " + std::to_string(i) + "\n";  // 7 bytes
    ASSERT_TRUE(file->Append(line));
  }
  // 8 + 7*3 = 29 fits; the fourth line turns: ".1" has the old run and lines 0-2, then lines 3-6
  // (28 bytes) fill the fresh file and line 7 turns again.
  EXPECT_EQ(Read(dir / "launcher.log.1"), "line 3\nline 4\nline 5\nline 6\n");
  EXPECT_EQ(Read(log), "line 7\nline 8\n");
  EXPECT_LE(std::filesystem::file_size(log), 30u);
}

TEST(RotatingFile, AWriteLargerThanTheLimitStaysWhole) {
  TempDir dir;
  const std::string log = dir / "game.log";
  auto file = RotatingFile::Open(log, 10);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->Append("short\n"));
  ASSERT_TRUE(file->Append(std::string(25, 'x')));
  EXPECT_EQ(Read(dir / "game.log.1"), "short\n");
  EXPECT_EQ(Read(log), std::string(25, 'x'));
}

TEST(RotatingFile, TruncateStartsALogOfThisRunOnly) {
  TempDir dir;
  WriteFile(dir / "game.log", "last launch\n");
  WriteFile(dir / "game.log.1", "launch before\n");
  auto file = RotatingFile::Open(dir / "game.log", 100, /*truncate=*/true);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->Append("this launch\n"));
  EXPECT_EQ(Read(dir / "game.log"), "this launch\n");
  EXPECT_FALSE(Exists(dir / "game.log.1"));
}

TEST(RotatingFile, NeverWritesThroughALink) {
  TempDir dir;
  WriteFile(dir / "victim", "keep\n");
  ASSERT_EQ(::symlink((dir / "victim").c_str(), (dir / "launcher.log").c_str()), 0);
  auto file = RotatingFile::Open(dir / "launcher.log", 100);
  ASSERT_FALSE(file);
  EXPECT_TRUE(Is(file.error(), kLinkRefused));
  EXPECT_EQ(Read(dir / "victim"), "keep\n");
}

TEST(RotatingFile, APlantedLinkAtTheTurnIsRefusedNotFollowed) {
  TempDir dir;
  WriteFile(dir / "victim", "keep\n");
  auto file = RotatingFile::Open(dir / "launcher.log", 10);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->Append("123456789\n"));
  // Somebody swaps the name for a link after we opened it: the turn must not write through it.
  ASSERT_EQ(::unlink((dir / "launcher.log").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "victim").c_str(), (dir / "launcher.log").c_str()), 0);
  ASSERT_TRUE(file->Append("next\n"));
  EXPECT_EQ(Read(dir / "victim"), "keep\n");
  EXPECT_TRUE(IsSymlink(dir / "launcher.log.1"));  // the link was moved aside, never followed
  EXPECT_EQ(Read(dir / "launcher.log"), "next\n");
}

// A folder where "NAME.1" goes: the turn cannot be made, and the file still never passes the
// bound. It keeps its newest whole lines behind a note that says why the older ones went, and
// turns as usual once the way is clear again.
TEST(RotatingFile, ATurnThatCannotBeMadeKeepsTheBoundTheNewestLinesAndSaysWhy) {
  TempDir dir;
  const std::string log = dir / "launcher.log";
  std::filesystem::create_directories(dir / "launcher.log.1/inside");
  constexpr int64_t kLimit = 1000;
  auto file = RotatingFile::Open(log, kLimit, false, [](std::string_view text) {
    return "[note] " + std::string(text) + "\n";
  });
  ASSERT_TRUE(file);
  const std::string note = "[note] launcher.log cannot turn into launcher.log.1 (rename " + log +
                           " to " + log + ".1: is a directory): its older lines are dropped to " +
                           "keep it within 1000 bytes\n";
  auto line = [](int i) { return "line " + std::to_string(1000 + i) + " of the run\n"; };  // 21
  int cuts = 0;
  for (int i = 0; i < 200; ++i) {
    const auto before = std::filesystem::file_size(log);
    ASSERT_TRUE(file->Append(line(i)));
    const auto after = std::filesystem::file_size(log);
    ASSERT_LE(after, static_cast<uintmax_t>(kLimit)) << "after line " << i;
    if (after < before) ++cuts;
  }
  EXPECT_GE(cuts, 5);
  const std::string text = Read(log);
  ASSERT_TRUE(text.starts_with(note)) << text;
  EXPECT_EQ(text.find("[note]", 1), std::string::npos) << "the notes of earlier cuts went too";
  // Whole lines, the newest ones, none missing among them.
  const std::string kept = text.substr(note.size());
  const int first = std::stoi(kept.substr(5, 4)) - 1000;
  std::string expected;
  for (int i = first; i < 200; ++i) expected += line(i);
  EXPECT_EQ(kept, expected);
  // At least what the last cut kept: half the limit (or what the note and a line leave of it),
  // less the part of a line before the first whole one.
  const size_t room = std::min<size_t>(kLimit / 2, kLimit - line(0).size() - note.size());
  EXPECT_GE(kept.size(), room - line(0).size());

  std::filesystem::remove_all(dir / "launcher.log.1");
  for (int i = 200; i < 230; ++i) ASSERT_TRUE(file->Append(line(i)));
  EXPECT_TRUE(Read(dir / "launcher.log.1").starts_with(note)) << "turned as usual";
  EXPECT_LE(std::filesystem::file_size(log), static_cast<uintmax_t>(kLimit));
}

TEST(RotatingFile, TwoWritersOfOneLogNeverTurnEachOthersLinesAway) {
  TempDir dir;
  const std::string log = dir / "launcher.log";
  auto a = RotatingFile::Open(log, 20);
  auto b = RotatingFile::Open(log, 20);
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a->Append("a1 67890\n"));  // 9 bytes each
  ASSERT_TRUE(b->Append("b1 67890\n"));
  ASSERT_TRUE(a->Append("a2 67890\n"));  // 27 > 20: a turns, "launcher.log.1" holds a1 b1
  ASSERT_TRUE(b->Append("b2 67890\n"));  // b finds the name turned and joins a2 there
  EXPECT_EQ(Read(dir / "launcher.log.1"), "a1 67890\nb1 67890\n");
  EXPECT_EQ(Read(log), "a2 67890\nb2 67890\n");
  ASSERT_TRUE(b->Append("b3 67890\n"));  // b turns the file both write
  EXPECT_EQ(Read(dir / "launcher.log.1"), "a2 67890\nb2 67890\n");
  EXPECT_EQ(Read(log), "b3 67890\n");
}

}  // namespace
}  // namespace talmora::platform
