// The size, rate and time texts of the status card and of the terminal's progress line. Pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace talmora::ui {

// "1023 B", "1.5 KiB", "1.0 MiB", "2.3 GiB" (units of 1024).
std::string formatBytes(int64_t n);
// "Update 1.4.0 · 23.5 MiB to download": what an update will fetch, after what is on disk.
std::string UpdateSizeNote(std::string_view version, int64_t bytes);
// "About 59s left", "About 2m left", "About 1h left" (minutes and hours rounded up).
std::string formatRemaining(int64_t seconds);

}  // namespace talmora::ui
