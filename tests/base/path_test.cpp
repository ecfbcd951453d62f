/*
 * Checks path handling as pure text: cleaning, joining, splitting and telling absolute from
 * relative, with the extra rules for drives and backslashes on Windows.
 */
#include "base/path.h"

#include <gtest/gtest.h>

namespace talmora::path {
namespace {

TEST(Path, Clean) {
  struct Case {
    // ".." removes the name before it. In "a/b/../../.." two of them use up b and a and the third
    // stays, giving ".."; at the root there is nothing above, so "/../a" is "/a". A path with
    // nothing left becomes ".".
    std::string in, out;
  } cases[] = {
      {"", "."},         {"a/b", "a/b"},  {"a//b", "a/b"}, {"./a", "a"},
      {"a/./b", "a/b"},  {"a/../b", "b"}, {"a/", "a"},     {"..", ".."},
      {"../a/..", ".."}, {"/../a", "/a"}, {"/", "/"},      {"a/b/../../..", ".."},
      {"//a//", "/a"},   {"a/..", "."},
  };
  for (const auto& c : cases) EXPECT_EQ(Clean(c.in), c.out) << c.in;
}

TEST(Path, JoinDirBase) {
  EXPECT_EQ(Join("/etc/talmora", "root.json"), "/etc/talmora/root.json");
  EXPECT_EQ(Join(".", "root.json"), "root.json");
  // Join cleans its result, so the ".." removes "conf".
  EXPECT_EQ(Join("conf", "../root.json"), "root.json");
  EXPECT_EQ(Dir("launcher.json"), ".");
  EXPECT_EQ(Dir("/a/b/launcher.json"), "/a/b");
  EXPECT_EQ(Dir("/launcher.json"), "/");
  EXPECT_EQ(Base("/a/b/launcher"), "launcher");
  EXPECT_TRUE(IsAbs("/x"));
  EXPECT_FALSE(IsAbs("x/y"));
}

// What Windows adds: a drive is a root that ".." cannot leave, and "\\" separates as "/" does.
// Elsewhere these are plain names.
TEST(Path, DrivesAndBackslashesOnWindowsOnly) {
  struct Case {
    // Elsewhere "C:" is a name like any other, so ".." cancels it and "C:/.." becomes ".".
    std::string in, windows, elsewhere;
  } cases[] = {
      {"C:/Games/../Talmora", "C:/Talmora", "C:/Talmora"},
      {"C:/..", "C:/", "."},
      {"C:\\Games\\Talmora\\", "C:/Games/Talmora", "C:\\Games\\Talmora\\"},
      {"d:\\..\\x", "d:/x", "d:\\..\\x"},
  };
  for (const auto& c : cases) {
#ifdef _WIN32
    EXPECT_EQ(Clean(c.in), c.windows) << c.in;
#else
    EXPECT_EQ(Clean(c.in), c.elsewhere) << c.in;
#endif
  }
#ifdef _WIN32
  EXPECT_TRUE(IsAbs("C:/x"));
  EXPECT_TRUE(IsAbs("c:\\x"));
  EXPECT_TRUE(IsAbs("\\x"));
  // Without a separator after the drive, Windows takes the path from that drive's current
  // directory.
  EXPECT_FALSE(IsAbs("C:x"));
  // The slash stays, because "C:" alone would not mean the root.
  EXPECT_EQ(Dir("C:/launcher.json"), "C:/");
  EXPECT_EQ(Dir("C:\\Games\\launcher.json"), "C:/Games");
  EXPECT_EQ(Base("C:\\Games\\launcher.exe"), "launcher.exe");
  EXPECT_EQ(Join("C:/Games", "../root.json"), "C:/root.json");
#else
  EXPECT_FALSE(IsAbs("C:/x"));
  EXPECT_EQ(Base("C:\\Games\\launcher.exe"), "C:\\Games\\launcher.exe");
#endif
}

}  // namespace
}  // namespace talmora::path
