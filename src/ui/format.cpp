/*
 * Turns byte counts and seconds into short display text, picking the unit by size and keeping no
 * state.
 */
#include "ui/format.h"

#include <fmt/format.h>

namespace talmora::ui {

std::string formatBytes(int64_t n) {
  constexpr int64_t kGiB = int64_t{1} << 30;
  constexpr int64_t kMiB = int64_t{1} << 20;
  if (n >= kGiB) return fmt::format("{:.1f} GiB", static_cast<double>(n) / kGiB);
  if (n >= kMiB) return fmt::format("{:.1f} MiB", static_cast<double>(n) / kMiB);
  if (n < 1024) return fmt::format("{} B", n);
  return fmt::format("{:.1f} KiB", static_cast<double>(n) / 1024);
}

std::string UpdateSizeNote(std::string_view version, int64_t bytes) {
  return fmt::format("Update {} · {} to download", version, formatBytes(bytes));
}

std::string formatRemaining(int64_t s) {
  if (s < 60) return fmt::format("About {}s left", s);
  // Integer division truncates, so adding one less than the unit rounds up: 3601 s gives 7200 /
  // 3600 = 2h, and 61 s gives 120 / 60 = 2m below.
  if (s >= 3600) return fmt::format("About {}h left", (s + 3599) / 3600);
  return fmt::format("About {}m left", (s + 59) / 60);
}

}  // namespace talmora::ui
