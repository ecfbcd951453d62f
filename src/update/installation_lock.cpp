#include "update/installation_lock.h"

#include <map>
#include <utility>

#include "base/mutex.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "update/install_layout.h"

namespace talmora::update {
namespace {

// How many operations of this process hold each installation's lock.
struct Holders {
  Mutex mutex;
  std::map<std::string, int> count GUARDED_BY(mutex);
};

Holders& HoldersHere() {
  static Holders holders;
  return holders;
}

// The lock of `home`, taken without waiting; `held` when someone holds it already.
Result<platform::FileHandle> TakeLock(const std::string& home, std::string_view held) {
  if (auto made = platform::MakeDirs(home, 0700); !made) return Fail(made.error());
  auto lock = platform::OpenLockFile(InstallLockPath(home));
  if (!lock) return Fail(lock.error());
  if (!platform::Lock(*lock)) return Fail(std::string(held));
  return std::move(*lock);
}

}  // namespace

HeldInstallation::HeldInstallation(std::string home, platform::FileHandle lock)
    : home_(std::move(home)), lock_(std::move(lock)) {}

HeldInstallation::HeldInstallation(HeldInstallation&& other) noexcept
    : home_(std::exchange(other.home_, {})), lock_(std::move(other.lock_)) {}

HeldInstallation::~HeldInstallation() {
  if (home_.empty()) return;
  Holders& holders = HoldersHere();
  MutexLock ordered(holders.mutex);
  if (--holders.count[home_] == 0) holders.count.erase(home_);
  // Released inside the mutex: a writer never sees the count gone while the lock is still ours.
  lock_.Reset();
}

Result<HeldInstallation> LockInstallation(const std::string& home) {
  Holders& holders = HoldersHere();
  MutexLock ordered(holders.mutex);
  auto lock = TakeLock(home, "another launcher operation or launched game is running");
  if (!lock) return Fail(lock.error());
  ++holders.count[home];
  return HeldInstallation(home, std::move(*lock));
}

Status WriteSettings(const std::string& home, DuringOperation during,
                     const std::function<Status()>& write, std::string_view held) {
  Holders& holders = HoldersHere();
  MutexLock ordered(holders.mutex);
  if (holders.count.contains(home)) {
    if (during == DuringOperation::kRefuse) return Fail(std::string(held));
    return write();
  }
  auto lock = TakeLock(home, held);
  if (!lock) return Fail(lock.error());
  return write();
}

}  // namespace talmora::update
