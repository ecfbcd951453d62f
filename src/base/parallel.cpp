/*
 * Runs a function over a range of indices with threads that live for one call. Workers draw
 * indices from a shared counter and stop at `end`, which a failure lowers to its own index.
 */
#include "base/parallel.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "base/mutex.h"

namespace talmora {

Status ForEachOnAllCores(size_t count, const std::function<Status(size_t index)>& work) {
  std::atomic<size_t> next{0};
  // No item at or past this index begins any more: the lowest failure so far.
  std::atomic<size_t> end{count};
  struct {
    Mutex mutex;
    std::optional<std::pair<size_t, Error>> first GUARDED_BY(mutex);
  } failure;
  auto worker = [&] {
    for (;;) {
      const size_t index = next++;
      if (index >= end) return;
      if (auto done = work(index); !done) {
        MutexLock lock(failure.mutex);
        // If items 3 and 7 both fail, 3 wins in either order: it replaces 7, or 7 is ignored.
        if (!failure.first || index < failure.first->first) {
          failure.first.emplace(index, done.error());
          end = index;
        }
      }
    }
  };
  // hardware_concurrency may return 0, hence the minimum of one.
  const size_t workers =
      std::max<size_t>(1, std::min<size_t>(std::thread::hardware_concurrency(), count));
  {
    // The jthreads join when this block ends.
    std::vector<std::jthread> threads;
    for (size_t i = 1; i < workers; ++i) threads.emplace_back(worker);
    worker();
  }
  MutexLock lock(failure.mutex);
  if (failure.first) return Fail(failure.first->second);
  return {};
}

}  // namespace talmora
