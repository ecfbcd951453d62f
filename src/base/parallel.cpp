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
  std::atomic<bool> stop{false};
  struct {
    Mutex mutex;
    std::optional<Error> first GUARDED_BY(mutex);
  } failure;
  auto worker = [&] {
    while (!stop) {
      const size_t index = next++;
      if (index >= count) return;
      if (auto done = work(index); !done) {
        MutexLock lock(failure.mutex);
        if (!failure.first) failure.first = done.error();
        stop = true;
      }
    }
  };
  const size_t workers =
      std::max<size_t>(1, std::min<size_t>(std::thread::hardware_concurrency(), count));
  {
    std::vector<std::jthread> threads;
    for (size_t i = 1; i < workers; ++i) threads.emplace_back(worker);
    worker();
  }
  MutexLock lock(failure.mutex);
  if (failure.first) return Fail(*failure.first);
  return {};
}

}  // namespace talmora
