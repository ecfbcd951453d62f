#include "terminal_progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "ui/format.h"

namespace talmora::launcher {
namespace {

// Redrawing faster than this only makes the terminal flicker and the copy slower.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr int kNarrowestBar = 10;
constexpr std::string_view kDownloadReport = "Downloading: ";
// Back to the line's start and erase it: the bar is always redrawn from column 0.
constexpr std::string_view kWipeLine = "\r\x1b[K";

std::string Bar(int64_t done, int64_t total, int width) {
  const int filled = static_cast<int>(static_cast<double>(width) * static_cast<double>(done) /
                                      static_cast<double>(total));
  return "[" + std::string(filled, '#') + std::string(width - filled, '-') + "]";
}

}  // namespace

bool StandardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

int TerminalColumns() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

std::string ProgressLine(int64_t done, int64_t total, double rate, int64_t remaining_seconds,
                         int columns) {
  if (total <= 0) return ui::formatBytes(done);
  done = std::clamp<int64_t>(done, 0, total);
  const std::string total_text = ui::formatBytes(total);
  // Every field keeps its width for the whole run, so the bar never jumps when the rate and the
  // time left become known: those are blank until then.
  struct Field {
    std::string text;
    size_t width;
  };
  const std::vector<Field> fields{
      {fmt::format("{:3d}%", static_cast<int>(done * 100 / total)), 4},
      {fmt::format("{:>10} of {}", ui::formatBytes(done), total_text), 14 + total_text.size()},
      {rate > 0 ? ui::formatBytes(static_cast<int64_t>(rate)) + "/s" : "", 12},
      {remaining_seconds > 0 ? ui::formatRemaining(remaining_seconds) : "", 14},
  };
  // The last column stays empty: writing into it makes some terminals wrap.
  const int room = columns - 1;
  for (size_t shown = fields.size(); shown > 0; --shown) {
    int tail_width = 0;
    for (size_t i = 0; i < shown; ++i) tail_width += 2 + static_cast<int>(fields[i].width);
    const int bar_width = room - 2 - tail_width;
    if (bar_width < kNarrowestBar) continue;
    std::string line = Bar(done, total, bar_width);
    for (size_t i = 0; i < shown; ++i)
      line += fmt::format("  {:<{}}", fields[i].text, fields[i].width);
    return line.substr(0, line.find_last_not_of(' ') + 1);
  }
  return fields[0].text.substr(0, std::max(room, 0));
}

void TerminalProgress::Update(int64_t done, int64_t total, Clock::time_point now) {
  estimate_.Update(sample_, done, total, now);
  const bool finished = total > 0 && done >= total;
  if (shown_ && !finished && now - drawn_at_ < kRedrawInterval) return;
  drawn_at_ = now;
  shown_ = true;
  out_ << kWipeLine
       << ProgressLine(done, total, sample_.DownloadRate, sample_.RemainingSeconds, columns_())
       << std::flush;
}

void TerminalProgress::Message(std::string_view line) {
  // The download reports its progress as a message before each progress update; on a terminal
  // those would scroll the screen line by line, and the bar says the same in place.
  if (line.starts_with(kDownloadReport)) return;
  Clear();
  out_ << line << std::endl;
}

void TerminalProgress::Clear() {
  if (!shown_) return;
  out_ << kWipeLine << std::flush;
  shown_ = false;
}

}  // namespace talmora::launcher
