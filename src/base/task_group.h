// TaskGroup: the threads one owner starts, each ended and joined before the owner goes. Every
// task runs on a std::jthread of its own and is handed the group's context; CancelAll cancels
// that context, JoinAll waits for every task, including tasks
// started while it waits. The destructor does both, so a TaskGroup member declared after the
// state its tasks use is joined before that state is destroyed.
//
// Spawn, CancelAll and JoinAll are safe from any thread; JoinAll must not be called from one of
// the group's own tasks.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/mutex.h"

namespace talmora {

class TaskGroup {
 public:
  // The tasks' context is derived from `parent`: cancelling the parent cancels them too.
  explicit TaskGroup(const Context& parent = Context::Background());
  ~TaskGroup();
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  // Starts `work` on a thread of its own. After CancelAll the task still starts, with a context
  // that is already done, so that it can leave what it owns in order.
  void Spawn(std::function<void(const Context&)> work) EXCLUDES(mu_);
  void CancelAll();
  void JoinAll() EXCLUDES(mu_, join_mu_);

  // The context every task is handed.
  const Context& context() const { return context_; }

 private:
  struct Task {
    std::shared_ptr<std::atomic<bool>> finished;
    std::jthread thread;
  };

  const Context context_;
  Mutex join_mu_;  // held for a whole JoinAll; taken before mu_
  Mutex mu_;
  std::vector<Task> tasks_ GUARDED_BY(mu_);
};

}  // namespace talmora
