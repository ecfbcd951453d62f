#include "platform/atomic_write.h"

#include "base/path.h"
#include "platform/staged_file.h"

namespace talmora::platform {

Status AtomicWrite(const std::string& target, std::string_view data, Permissions mode) {
  // A staged file removes itself on every way out unless Commit put it in the target's place.
  auto staged = StagedFile::Create(talmora::path::Dir(target), mode);
  if (!staged) return Fail(staged.error());
  if (auto written = staged->Write(data); !written) return written;
  return staged->Commit(target);
}

}  // namespace talmora::platform
