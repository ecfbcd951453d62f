#include "base/task_group.h"

#include <gtest/gtest.h>

#if defined(__linux__)
#include <unistd.h>
#endif

#include <atomic>
#include <fstream>
#include <latch>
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

// Seeing a thread asleep inside a call takes the kernel's per-thread state, which only Linux
// shows a test.
#if defined(__linux__)
// The state letter of this process's thread `tid` as the kernel reports it ('S': asleep in a
// blocking call), or 0 when it cannot be read.
char ThreadState(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto name_end = line.rfind(") ");
  return name_end == std::string::npos ? 0 : line[name_end + 2];
}

// Two owners' threads may both wait for the group: neither returns while a task still runs. The
// task ends only once both joiners are asleep inside JoinAll (after they said so, nothing else
// they do can block), so one of them holds the task and the other waits for the first.
TEST(TaskGroup, ASecondJoinAllWaitsForTheTasksTheFirstIsJoining) {
  TaskGroup group;
  std::latch release(1);
  std::atomic<bool> finished{false};
  group.Spawn([&](const Context&) {
    release.wait();
    finished = true;
  });
  std::atomic<pid_t> joiner_ids[2] = {0, 0};
  std::atomic<bool> saw_finished[2] = {false, false};
  std::vector<std::jthread> joiners;
  for (int i = 0; i < 2; ++i) {
    joiners.emplace_back([&, i] {
      joiner_ids[i] = ::gettid();
      group.JoinAll();
      saw_finished[i] = finished.load();
    });
  }
  for (auto& id : joiner_ids) {
    while (id == 0) std::this_thread::yield();
    while (ThreadState(id) != 'S') std::this_thread::yield();
  }
  release.count_down();
  joiners.clear();
  EXPECT_TRUE(saw_finished[0]);
  EXPECT_TRUE(saw_finished[1]);
}
#endif

}  // namespace
}  // namespace talmora
