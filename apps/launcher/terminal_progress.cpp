#include "terminal_progress.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "platform/environment.h"
#include "platform/host_platform.h"
#include "platform/terminal.h"
#include "ui/format.h"

namespace talmora::launcher {
namespace {

// Redrawing faster than this only makes the terminal flicker and the copy slower.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr int kNarrowestBar = 10;
constexpr std::string_view kDownloadReport = "Downloading: ";
// Erases the bar drawn last, `width` characters long, on a terminal now `columns` wide. Between
// redraws the cursor waits at the start of the bar, not at its end: a terminal narrowed meanwhile
// rewraps the bar into several rows from that point down (tmux and most terminal emulators do;
// others cut it to one row), so erasing the rows it now covers from there takes all of it and
// never a row above. Row by row, the cursor put back where it was: erasing to the end of the
// screen instead would make tmux copy the screen into its scrollback whenever the bar stands on
// the top row.
std::string WipeBar(size_t width, int columns) {
  constexpr std::string_view kSaveCursor = "\0337", kRestoreCursor = "\0338";
  constexpr std::string_view kEraseToRowEnd = "\033[K", kRowDown = "\033[B";
  const size_t row_width = static_cast<size_t>(std::max(columns, 1));
  const size_t rows = std::max<size_t>(1, (width + row_width - 1) / row_width);
  std::string wipe = "\r";
  wipe += kSaveCursor;
  wipe += kEraseToRowEnd;
  for (size_t row = 1; row < rows; ++row) (wipe += kRowDown) += kEraseToRowEnd;
  return wipe += kRestoreCursor;
}

std::string Bar(int64_t done, int64_t total, int width) {
  const int filled = static_cast<int>(static_cast<double>(width) * static_cast<double>(done) /
                                      static_cast<double>(total));
  // Appended in place: GCC 12 at -O3 takes the chain of temporaries for an overlapping copy.
  std::string bar = "[";
  bar.append(filled, '#').append(width - filled, '-');
  return bar += ']';
}

}  // namespace

bool RedrawsInPlace(const char* term) {
  return term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
}

bool StandardOutputRedrawsInPlace() {
  if (!platform::StandardOutputIsTerminal()) return false;
  // A Windows console names no TERM: it says itself whether it takes the sequences.
  if (platform::kHostPlatform == "windows-amd64") return platform::StandardOutputTakesSequences();
  const auto term = platform::EnvironmentVariable("TERM");
  return RedrawsInPlace(term ? term->c_str() : nullptr);
}

int TerminalColumns() { return platform::StandardOutputColumns().value_or(80); }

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
  const int columns = columns_();
  const std::string line =
      ProgressLine(done, total, sample_.DownloadRate, sample_.RemainingSeconds, columns);
  out_ << WipeBar(shown_ ? drawn_width_ : 0, columns) << line << '\r' << std::flush;
  shown_ = true;
  drawn_width_ = line.size();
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
  out_ << WipeBar(drawn_width_, columns_()) << std::flush;
  shown_ = false;
}

}  // namespace talmora::launcher
