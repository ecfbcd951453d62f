#include "update/free_space.h"

#include <fmt/format.h>

#include <cmath>

#include "platform/file_io.h"

namespace talmora::update {
namespace {

// Tenths of a MiB, as the refusal shows them.
constexpr double kTenthMiB = 1048576.0 / 10;

std::string MibRoundedUp(int64_t bytes) {
  return fmt::format("{:.1f} MiB", std::ceil(static_cast<double>(bytes) / kTenthMiB) / 10);
}

std::string MibRoundedDown(int64_t bytes) {
  return fmt::format("{:.1f} MiB", std::floor(static_cast<double>(bytes) / kTenthMiB) / 10);
}

}  // namespace

std::string NotEnoughSpace(const std::string& home, int64_t need, int64_t have) {
  return fmt::format("not enough free space in {}: need {}, have {}", home, MibRoundedUp(need),
                     MibRoundedDown(have));
}

Status EnoughSpace(const std::string& home, int64_t need) {
  auto have = platform::FreeSpace(home);
  if (!have) return Fail(have.error());
  if (need > *have) return Fail(NotEnoughSpace(home, need, *have));
  return {};
}

}  // namespace talmora::update
