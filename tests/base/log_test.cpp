#include "base/log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace talmora {
namespace {

TEST(Log, LineFormat) {
  std::tm t{};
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
  testing::TempDir dir;
  std::string path = dir / "launcher.log";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  ASSERT_GE(fd, 0);
  {
    LogWriter log([fd](std::string_view line) {
      ASSERT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    });
    std::vector<std::jthread> writers;
    for (int t = 0; t < 4; ++t) {
      writers.emplace_back([&log, t] {
        for (int i = 0; i < 500; ++i) log.Line(std::string(200, static_cast<char>('a' + t)));
      });
    }
  }
  ::close(fd);
  std::ifstream in(path);
  std::string line;
  int count = 0;
  const std::regex shape(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} ([a-d])\1{199})");
  while (std::getline(in, line)) {
    ++count;
    ASSERT_TRUE(std::regex_match(line, shape)) << line.substr(0, 60);
  }
  EXPECT_EQ(count, 2000);
}

}  // namespace
}  // namespace talmora
