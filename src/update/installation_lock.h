// The installation lock ("launcher.lock") as this process takes it. Another process is kept out
// by the lock itself; inside this process one mutex orders the operations' taking of the lock and
// the writes of "settings.json", so a writer knows whether an operation of its own holds the lock
// (which then keeps every other writer out) or must take it for the write.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/file_handle.h"

namespace talmora::update {

// The lock held by one operation until this is destroyed.
class HeldInstallation {
 public:
  HeldInstallation(HeldInstallation&& other) noexcept;
  HeldInstallation& operator=(HeldInstallation&&) = delete;
  ~HeldInstallation();

 private:
  friend Result<HeldInstallation> LockInstallation(const std::string& home);
  HeldInstallation(std::string home, platform::FileHandle lock);

  std::string home_;  // empty once moved from
  platform::FileHandle lock_;
};

// Takes the installation lock of `home` (made first, with its directory) for an operation.
// Errors: the file system's, "another launcher operation or launched game is running".
Result<HeldInstallation> LockInstallation(const std::string& home);

// Whether a settings write may go ahead while an operation of this process holds the lock.
enum class DuringOperation { kWrite, kRefuse };

// Runs `write` with every other writer of `home`'s settings kept out: under the lock taken for
// the write, or (kWrite) under the lock an operation of this process holds. When the lock is
// held where the write may not go ahead, nothing is written and the error is `held`.
Status WriteSettings(const std::string& home, DuringOperation during,
                     const std::function<Status()>& write, std::string_view held);

}  // namespace talmora::update
