// TUF metadata through the trusted set, in the client's order: root, a newer root, timestamp,
// snapshot, targets and a delegated role. The input is up to six documents separated by lines
// "--8<--"; the seeds are real signed metadata, so mutations reach the parser and every check
// that follows signature verification on the unmutated parts.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string_view>
#include <vector>

#include "tuf/trusted_metadata_set.h"

using namespace talmora;

namespace {

// The seeds were signed on 2026-12-15 and expire a week later; a fixed clock keeps every replay
// of the corpus the same.
constexpr std::time_t kReferenceTime = 1797379200;  // 2026-12-16T00:00:00Z

std::vector<std::string_view> Split(std::string_view input) {
  constexpr std::string_view kSeparator = "\n--8<--\n";
  std::vector<std::string_view> parts;
  while (parts.size() < 5) {
    const auto at = input.find(kSeparator);
    if (at == std::string_view::npos) break;
    parts.push_back(input.substr(0, at));
    input.remove_prefix(at + kSeparator.size());
  }
  parts.push_back(input);
  return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = Split(std::string_view(reinterpret_cast<const char*>(data), size));
  auto set = tuf::TrustedMetadataSet::Create(parts[0], kReferenceTime);
  if (!set) return 0;
  size_t next = 1;
  // A part that is a valid newer root is taken as one; otherwise it is the timestamp.
  if (next < parts.size() && set->UpdateRoot(parts[next])) ++next;
  if (next >= parts.size() || !set->UpdateTimestamp(parts[next++])) return 0;
  if (next >= parts.size() || !set->UpdateSnapshot(parts[next++], false)) return 0;
  if (next >= parts.size() || !set->UpdateDelegatedTargets(parts[next++], "targets", "root"))
    return 0;
  if (next < parts.size()) {
    if (const auto* targets = set->targets("targets"); targets && targets->signed_.delegations) {
      for (const auto& role : targets->signed_.delegations->roles) {
        (void)set->UpdateDelegatedTargets(parts[next], role.name, "targets");
      }
    }
  }
  return 0;
}
