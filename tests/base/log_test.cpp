/*
 * Checks the layout of a log line, and that lines written by several threads at once arrive whole
 * and none is lost.
 */
#include "base/log.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace talmora {
namespace {

TEST(Log, LineFormat) {
  std::tm t{};
  // tm_year counts from 1900 and tm_mon from 0, so January 2026 is 126 and 0.
  t.tm_year = 2026 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 5;
  t.tm_hour = 7;
  t.tm_min = 3;
  t.tm_sec = 9;
  EXPECT_EQ(FormatLogLine(t, "Checking signed release metadata..."),
            "2026/01/05 07:03:09 Checking signed release metadata...\n");
}

TEST(Log, LinesFromManyThreadsNeverInterleave) {
  // Appended to piece by piece, so that a line written outside the lock would tear.
  std::string written;
  {
    LogWriter log(
        [&written](std::string_view line) {
          for (char c : line) written.push_back(c);
        },
        [] {
          std::tm t{};
          t.tm_year = 2026 - 1900;
          t.tm_mday = 5;
          return t;
        });
    // Declared after log, so it is destroyed first and joins the threads while log still exists;
    // written can then be read without a lock.
    std::vector<std::jthread> writers;
    for (int t = 0; t < 4; ++t) {
      writers.emplace_back([&log, t] {
        for (int i = 0; i < 500; ++i) log.Line(std::string(200, static_cast<char>('a' + t)));
      });
    }
  }
  std::istringstream in(written);
  std::string line;
  int count = 0;
  // One letter and 199 repeats of it: all 200 characters must come from the same thread.
  const std::regex shape(R"(2026/01/05 00:00:00 ([a-d])\1{199})");
  while (std::getline(in, line)) {
    ++count;
    ASSERT_TRUE(std::regex_match(line, shape)) << line.substr(0, 60);
  }
  EXPECT_EQ(count, 2000);
}

}  // namespace
}  // namespace talmora
