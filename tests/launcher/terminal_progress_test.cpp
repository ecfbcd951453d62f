#include "terminal_progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace talmora::launcher {
namespace {

using namespace std::chrono_literals;
constexpr int64_t kMiB = int64_t{1} << 20;

TEST(ProgressLine, ShowsBarPercentSizesRateAndTimeLeft) {
  // The rate and the time left are blank until known, in the room they will take.
  EXPECT_EQ(ProgressLine(kMiB / 2, kMiB, 0, 0, 80),
            "[" + std::string(9, '#') + std::string(9, '-') + "]   50%   512.0 KiB of 1.0 MiB");
  EXPECT_EQ(ProgressLine(3 * kMiB, 4 * kMiB, 1.5 * kMiB, 75, 100),
            "[" + std::string(28, '#') + std::string(10, '-') +
                "]   75%     3.0 MiB of 4.0 MiB  1.5 MiB/s     About 2m left");
  EXPECT_EQ(ProgressLine(5 * kMiB, 0, 0, 0, 80), "5.0 MiB");  // the total is not known yet
}

TEST(ProgressLine, NeverWrapsAndGivesWayFromTheRight) {
  struct Case {
    int columns;
    bool bar, sizes, rate, time;
  };
  for (const Case c : {Case{200, true, true, true, true}, Case{60, true, true, true, false},
                       Case{45, true, true, false, false}, Case{30, true, false, false, false},
                       Case{12, false, false, false, false}, Case{3, false, false, false, false}}) {
    const std::string line = ProgressLine(kMiB, 4 * kMiB, 1.5 * kMiB, 75, c.columns);
    SCOPED_TRACE(std::to_string(c.columns) + " columns: " + line);
    EXPECT_LT(static_cast<int>(line.size()), c.columns);
    EXPECT_EQ(line.starts_with("["), c.bar);
    EXPECT_EQ(line.find("of 4.0 MiB") != std::string::npos, c.sizes);
    EXPECT_EQ(line.find("1.5 MiB/s") != std::string::npos, c.rate);
    EXPECT_EQ(line.find("About 2m left") != std::string::npos, c.time);
  }
}

TEST(ProgressLine, TheBarKeepsItsWidthWhenTheRateBecomesKnown) {
  const std::string before = ProgressLine(kMiB, 4 * kMiB, 0, 0, 80);
  const std::string after = ProgressLine(kMiB, 4 * kMiB, 1.5 * kMiB, 75, 80);
  EXPECT_EQ(before.find(']'), after.find(']'));
  EXPECT_TRUE(after.starts_with(before)) << before << "\n" << after;
}

TEST(ProgressLine, ABarNeverOverflowsWhateverTheCounts) {
  for (int64_t done : {int64_t{-5}, int64_t{0}, 4 * kMiB, 9 * kMiB}) {
    const std::string line = ProgressLine(done, 4 * kMiB, 0, 0, 40);
    EXPECT_EQ(line.find(']'), line.find("]  ")) << line;
    EXPECT_LT(line.size(), 40u) << line;
  }
}

TEST(TerminalProgress, RedrawsInPlaceAtMostEveryTenthOfASecondAndWipesBeforeLines) {
  std::ostringstream out;
  TerminalProgress progress(out, [] { return 40; });
  const auto t0 = TerminalProgress::Clock::time_point{} + 1h;
  progress.Update(0, 4 * kMiB, t0);
  progress.Update(kMiB, 4 * kMiB, t0 + 50ms);  // too soon: not drawn
  progress.Update(2 * kMiB, 4 * kMiB, t0 + 150ms);
  progress.Message("Downloading: 2.0 / 4.0 MiB");  // the bar says this already
  progress.Message("Verifying files...");
  progress.Update(4 * kMiB, 4 * kMiB, t0 + 160ms);  // the end is always drawn
  progress.Clear();
  progress.Clear();  // nothing shown: nothing written
  // Each bar is drawn over the row the last one took (erased from its start, the cursor put
  // back) and leaves the cursor at its start.
  const std::string wipe = "\r\0337\033[K\0338";
  EXPECT_EQ(out.str(), wipe + ProgressLine(0, 4 * kMiB, 0, 0, 40) + "\r" +  //
                           wipe + ProgressLine(2 * kMiB, 4 * kMiB, 0, 0, 40) + "\r" + wipe +
                           "Verifying files...\n" + wipe +
                           ProgressLine(4 * kMiB, 4 * kMiB, 0, 0, 40) + "\r" + wipe);
}

// Enough of a terminal to see what a narrowed one keeps of the bar: rows of text, each marked
// when its line goes on in the next row. Narrowing either rewraps every line at the new width,
// keeping the cursor on the character it was on (tmux and most terminal emulators), or cuts every
// row (xterm). It has no height: nothing scrolls away.
class TerminalModel {
 public:
  enum class Narrowing { kRewraps, kCuts };
  TerminalModel(int columns, Narrowing narrowing) : columns_(columns), narrowing_(narrowing) {}

  void Write(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      const std::string_view rest = bytes.substr(i);
      if (rest.starts_with("\0337")) {
        saved_ = {row_, col_};
        i += 1;
      } else if (rest.starts_with("\0338")) {
        std::tie(row_, col_) = saved_;
        i += 1;
      } else if (rest.starts_with("\x1b[K")) {  // erases the cursor's row from the cursor on
        rows_[row_].text.resize(std::min(rows_[row_].text.size(), col_));
        rows_[row_].continues = false;
        i += 2;
      } else if (rest.starts_with("\x1b[B")) {  // one row down
        Down();
        col_ = std::min(col_, static_cast<size_t>(columns_ - 1));
        i += 2;
      } else if (bytes[i] == '\x1b') {
        ADD_FAILURE() << "an escape sequence the model does not know: " << rest.substr(0, 4);
      } else if (bytes[i] == '\r') {
        col_ = 0;
      } else if (bytes[i] == '\n') {  // as a terminal's output processing sends it: CR LF
        Down();
        col_ = 0;
      } else {
        if (col_ == static_cast<size_t>(columns_)) {  // the last column was written: wrap
          rows_[row_].continues = true;
          Down();
          col_ = 0;
        }
        std::string& text = rows_[row_].text;
        if (text.size() <= col_) text.resize(col_ + 1, ' ');
        text[col_++] = bytes[i];
      }
    }
  }

  void Resize(int columns) {
    const size_t width = static_cast<size_t>(columns);
    columns_ = columns;
    if (narrowing_ == Narrowing::kCuts) {
      for (Row& row : rows_) row.text.resize(std::min(row.text.size(), width));
      col_ = std::min(col_, width - 1);
      return;
    }
    // Every line rewrapped, and the cursor's place in its line kept.
    std::vector<Row> rows;
    std::string line;
    std::optional<size_t> cursor;  // offset in the line being gathered
    for (size_t row = 0; row < rows_.size(); ++row) {
      if (row == row_) cursor = line.size() + col_;
      line += rows_[row].text;
      if (rows_[row].continues) {
        line.resize(line.size() + (width - rows_[row].text.size() % width) % width, ' ');
        continue;
      }
      const size_t first = rows.size();
      for (size_t at = 0; at == 0 || at < line.size(); at += width) {
        rows.push_back({line.substr(at, width), at + width < line.size()});
      }
      if (cursor) {
        const bool wrap_pending = *cursor > 0 && *cursor % width == 0 && *cursor == line.size();
        row_ = first + *cursor / width - (wrap_pending ? 1 : 0);
        col_ = wrap_pending ? width : *cursor % width;
        while (rows.size() <= row_) rows.push_back({});
        cursor.reset();
      }
      line.clear();
    }
    rows_ = std::move(rows);
  }

  // Every line the terminal holds, whatever rows it takes, without trailing blanks and without
  // the blank rows below the last line.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines(1);
    for (const Row& row : rows_) {
      lines.back() += row.text;
      if (!row.continues) lines.emplace_back();
    }
    for (std::string& line : lines) line.erase(line.find_last_not_of(' ') + 1);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
  }

 private:
  struct Row {
    std::string text;
    bool continues = false;
  };
  void Down() {
    if (++row_ == rows_.size()) rows_.emplace_back();
  }

  int columns_;
  Narrowing narrowing_;
  std::vector<Row> rows_{1};
  size_t row_ = 0, col_ = 0;
  std::pair<size_t, size_t> saved_;
};

// The terminal narrowed from 60 columns while a bar runs: the next redraw leaves the bar in one
// row and no piece of the old one, and a message after it leaves only the lines printed.
TEST(TerminalProgress, ABarANarrowedTerminalRewrapsOrCutsLeavesNoPieces) {
  const std::string checking = "Checking signed release metadata...";
  for (auto narrowing : {TerminalModel::Narrowing::kRewraps, TerminalModel::Narrowing::kCuts}) {
    for (int narrowed : {12, 20, 30, 40}) {
      const bool cuts = narrowing == TerminalModel::Narrowing::kCuts;
      SCOPED_TRACE(std::string(cuts ? "cut" : "rewrapped") + " to " + std::to_string(narrowed));
      TerminalModel terminal(60, narrowing);
      int columns = 60;
      std::ostringstream out;
      TerminalProgress progress(out, [&] { return columns; });
      const auto t0 = TerminalProgress::Clock::time_point{} + 1h;
      progress.Message(checking);
      progress.Update(kMiB, 4 * kMiB, t0);
      progress.Update(kMiB + 1, 4 * kMiB, t0 + 1s);  // the rate known: the bar's widest
      terminal.Write(out.str());
      ASSERT_GT(terminal.Lines().back().size(), static_cast<size_t>(narrowed));
      columns = narrowed;
      terminal.Resize(narrowed);
      out.str("");
      progress.Update(2 * kMiB, 4 * kMiB, t0 + 2s);
      terminal.Write(out.str());
      const std::string drawn = out.str();
      const size_t bar = drawn.rfind("\0338") + 2;
      const std::string line = drawn.substr(bar, drawn.find('\r', bar) - bar);
      EXPECT_LT(static_cast<int>(line.size()), narrowed);
      const std::string kept = cuts ? checking.substr(0, narrowed) : checking;
      EXPECT_EQ(terminal.Lines(), (std::vector<std::string>{kept, line}));
      out.str("");
      progress.Message("Ready to play");
      terminal.Write(out.str());
      EXPECT_EQ(terminal.Lines(), (std::vector<std::string>{kept, "Ready to play"}));
    }
  }
}

TEST(TerminalProgress, OnlyATerminalThatNamesItsTypeRedrawsInPlace) {
  struct Case {
    const char* term;
    bool redraws;
  } cases[] = {{"xterm-256color", true},
               {"tmux-256color", true},
               {"linux", true},
               {"dumb", false},
               {"", false},
               {nullptr, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(RedrawsInPlace(c.term), c.redraws) << (c.term ? c.term : "unset");
  }
}

}  // namespace
}  // namespace talmora::launcher
