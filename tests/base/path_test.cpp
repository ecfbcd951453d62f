#include "base/path.h"

#include <gtest/gtest.h>

namespace talmora::path {
namespace {

TEST(Path, Clean) {
  struct Case {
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
  EXPECT_EQ(Join("conf", "../root.json"), "root.json");
  EXPECT_EQ(Dir("launcher.json"), ".");
  EXPECT_EQ(Dir("/a/b/launcher.json"), "/a/b");
  EXPECT_EQ(Dir("/launcher.json"), "/");
  EXPECT_EQ(Base("/a/b/launcher"), "launcher");
  EXPECT_TRUE(IsAbs("/x"));
  EXPECT_FALSE(IsAbs("x/y"));
}

}  // namespace
}  // namespace talmora::path
