#include "base/task_group.h"

namespace talmora {

TaskGroup::TaskGroup(const Context& parent) : context_(Context::WithCancel(parent)) {}

TaskGroup::~TaskGroup() {
  CancelAll();
  JoinAll();
}

void TaskGroup::Spawn(std::function<void(const Context&)> work) {
  auto finished = std::make_shared<std::atomic<bool>>(false);
  MutexLock lock(mu_);
  // Finished tasks are joined here, at once, so that the list stays short.
  std::erase_if(tasks_, [](const Task& task) { return task.finished->load(); });
  tasks_.push_back({finished, std::jthread([finished, context = context_, work = std::move(work)] {
                      work(context);
                      finished->store(true);
                    })});
}

void TaskGroup::CancelAll() { context_.Cancel(); }

void TaskGroup::JoinAll() {
  // One joiner at a time: a second caller returns only once the first has joined every task.
  MutexLock joiner(join_mu_);
  for (;;) {
    std::vector<Task> joining;
    {
      MutexLock lock(mu_);
      if (tasks_.empty()) return;
      joining.swap(tasks_);
    }
    joining.clear();  // joins each, without the lock, so that a task may still Spawn
  }
}

}  // namespace talmora
