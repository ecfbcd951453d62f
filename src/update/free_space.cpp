/*
 * Compares the bytes an installation needs with what the file system has free, and words the
 * refusal in MiB.
 */
#include "update/free_space.h"

#include <fmt/format.h>

#include <cmath>

#include "platform/file_io.h"

namespace talmora::update {
namespace {

// Tenths of a MiB, as the refusal shows them.
constexpr double kTenthMiB = 1048576.0 / 10;

enum class Rounding { kUp, kDown };

std::string Mib(int64_t bytes, Rounding rounding) {
  // Needing 1048577 bytes with 1048576 free gives 10.00001 and 10 tenths, shown as 1.1 and 1.0
  // MiB.
  const double tenths = static_cast<double>(bytes) / kTenthMiB;
  return fmt::format("{:.1f} MiB",
                     (rounding == Rounding::kUp ? std::ceil(tenths) : std::floor(tenths)) / 10);
}

}  // namespace

std::string NotEnoughSpace(const std::string& home, int64_t need, int64_t have) {
  return fmt::format("not enough free space in {}: need {}, have {}", home,
                     Mib(need, Rounding::kUp), Mib(have, Rounding::kDown));
}

Status EnoughSpace(const std::string& home, int64_t need) {
  auto have = platform::FreeSpace(home);
  if (!have) return Fail(have.error());
  // Exactly enough room is accepted; only a real shortfall is refused.
  if (need > *have) return Fail(NotEnoughSpace(home, need, *have));
  return {};
}

}  // namespace talmora::update
