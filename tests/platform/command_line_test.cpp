/*
 * Checks how arguments are joined into one Windows command line. A table compares each argument's
 * quoted form as plain text, which needs no Windows; on Windows the same table is then joined into
 * one line and split again by CommandLineToArgvW. The last test looks at whole lines, where the
 * program's path follows the blank rule too.
 */
#include "platform/command_line.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "platform/win32_edge.h"
#endif

namespace talmora::platform {
namespace {

// What a Windows program's runtime splits back out of the line must be the argument as given.
TEST(CommandLine, EveryArgumentIsQuotedSoThatItArrivesUnchanged) {
  const struct {
    std::string argument;
    std::string quoted;
  } cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"tab\there", "\"tab\there\""},
      {"say \"hi\"", R"("say \"hi\"")"},
      {R"(C:\games\)", R"(C:\games\)"},
      {R"(C:\my games\)", R"("C:\my games\\")"},
      {R"(a\\"b)", R"("a\\\\\"b")"},
      {R"(back\slash)", R"(back\slash)"},
      {"--env=qa", "--env=qa"},
      {"\"", R"("\"")"},
      {"\u00e9t\u00e9 d'ici", "\"\u00e9t\u00e9 d'ici\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(QuoteArgument(c.argument), c.quoted);
  }
#if defined(_WIN32)
  // And the system's own splitting reads each one back.
  std::vector<std::string> args;
  for (const auto& c : cases) args.push_back(c.argument);
  auto line = win32::Wide(CommandLine(R"(C:\Program Files\game.exe)", args));
  ASSERT_TRUE(line);
  int count = 0;
  wchar_t** split = ::CommandLineToArgvW(line->c_str(), &count);
  ASSERT_NE(split, nullptr);
  // One more than the arguments, since the program itself comes back as split[0].
  ASSERT_EQ(count, static_cast<int>(args.size()) + 1);
  EXPECT_EQ(win32::Narrow(split[0]), R"(C:\Program Files\game.exe)");
  for (size_t i = 0; i < args.size(); ++i) EXPECT_EQ(win32::Narrow(split[i + 1]), args[i]);
  ::LocalFree(split);
#endif
}

TEST(CommandLine, TheProgramIsQuotedOnlyWhenItHoldsABlank) {
  EXPECT_EQ(CommandLine("game.exe", {"--env", "prod"}), "game.exe --env prod");
  EXPECT_EQ(CommandLine(R"(C:\Talmora Game\game.exe)", {"a b"}),
            R"("C:\Talmora Game\game.exe" "a b")");
  EXPECT_EQ(CommandLine("", {}), "\"\"");
}

}  // namespace
}  // namespace talmora::platform
