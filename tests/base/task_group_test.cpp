#include "base/task_group.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include "base/mutex.h"

namespace talmora {
namespace {

using namespace std::chrono_literals;

// What a task saw when its wait ended: the context's error, if any.
struct Outcome {
  Mutex mu;
  std::vector<bool> canceled GUARDED_BY(mu);

  void Record(const Context& context) {
    auto waited = context.WaitFor(1h);
    MutexLock lock(mu);
    canceled.push_back(!waited && Is(waited.error(), kCanceled));
  }
  std::vector<bool> Seen() {
    MutexLock lock(mu);
    return canceled;
  }
};

TEST(TaskGroup, JoinAllWaitsForEveryTaskWithTheGroupsContext) {
  TaskGroup group;
  std::atomic<int> ran{0};
  for (int i = 0; i < 8; ++i) {
    group.Spawn([&](const Context& context) {
      EXPECT_FALSE(context.Done());
      ran++;
    });
  }
  group.JoinAll();
  EXPECT_EQ(ran.load(), 8);
  EXPECT_FALSE(group.context().Done());
}

TEST(TaskGroup, CancelAllEndsWaitingTasks) {
  Outcome outcome;
  TaskGroup group;
  for (int i = 0; i < 3; ++i) group.Spawn([&](const Context& context) { outcome.Record(context); });
  group.CancelAll();
  group.JoinAll();
  EXPECT_EQ(outcome.Seen(), std::vector<bool>(3, true));
}

TEST(TaskGroup, CancellingTheParentCancelsTheTasks) {
  Outcome outcome;
  Context parent = Context::WithCancel(Context::Background());
  TaskGroup group(parent);
  group.Spawn([&](const Context& context) { outcome.Record(context); });
  parent.Cancel();
  group.JoinAll();
  EXPECT_EQ(outcome.Seen(), std::vector<bool>{true});
}

TEST(TaskGroup, DestructionCancelsAndJoins) {
  Outcome outcome;
  {
    TaskGroup group;
    group.Spawn([&](const Context& context) { outcome.Record(context); });
  }
  // Had the task outlived the group, it would not have recorded yet (it waits for up to an hour).
  EXPECT_EQ(outcome.Seen(), std::vector<bool>{true});
}

TEST(TaskGroup, ATaskStartedAfterCancelAllRunsWithADoneContext) {
  TaskGroup group;
  group.CancelAll();
  std::optional<bool> done;
  group.Spawn([&](const Context& context) { done = context.Done(); });
  group.JoinAll();
  EXPECT_EQ(done, true);
}

TEST(TaskGroup, JoinAllAlsoJoinsTasksStartedByTasks) {
  TaskGroup group;
  std::atomic<int> depth{0};
  std::function<void(const Context&)> nest = [&](const Context&) {
    if (++depth < 5) group.Spawn(nest);
  };
  group.Spawn(nest);
  group.JoinAll();
  EXPECT_EQ(depth.load(), 5);
}

// Two owners' threads may both wait for the group: neither returns while a task still runs.
TEST(TaskGroup, ASecondJoinAllWaitsForTheTasksTheFirstIsJoining) {
  TaskGroup group;
  std::atomic<bool> release{false};
  std::atomic<bool> finished{false};
  group.Spawn([&](const Context&) {
    while (!release) std::this_thread::sleep_for(1ms);
    finished = true;
  });
  std::atomic<bool> finished_for_first{false};
  std::jthread first([&] {
    group.JoinAll();
    finished_for_first = finished.load();
  });
  std::jthread releaser([&] {
    std::this_thread::sleep_for(100ms);
    release = true;
  });
  // Whichever of the two joiners takes the task, the other must not return before it ends.
  group.JoinAll();
  EXPECT_TRUE(finished);
  first.join();
  EXPECT_TRUE(finished_for_first);
}

}  // namespace
}  // namespace talmora
