#include "base/context.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "base/thread_asleep.h"

namespace talmora {
namespace {

using namespace std::chrono_literals;

TEST(Context, CancellingAParentCancelsItsChildrenNotItsParent) {
  Context root = Context::Background();
  Context parent = Context::WithCancel(root);
  Context child = Context::WithTimeout(parent, 1h);
  parent.Cancel();
  ASSERT_FALSE(child.Err());
  EXPECT_TRUE(Is(child.Err().error(), kCanceled));
  EXPECT_EQ(child.Err().error().message(), "context canceled");
  EXPECT_TRUE(root.Err());
}

TEST(Context, ChildOfACancelledContextStartsCancelled) {
  Context parent = Context::WithCancel(Context::Background());
  parent.Cancel();
  EXPECT_TRUE(Context::WithCancel(parent).Done());
}

TEST(Context, DeadlineExpiresAndIsInheritedWhenEarlier) {
  Context parent = Context::WithTimeout(Context::Background(), 20ms);
  Context child = Context::WithTimeout(parent, 1h);
  EXPECT_EQ(child.Deadline(), parent.Deadline());
  auto waited = child.WaitFor(10s);
  ASSERT_FALSE(waited);
  EXPECT_TRUE(Is(waited.error(), kDeadlineExceeded));
  EXPECT_EQ(waited.error().message(), "context deadline exceeded");
  // Cancelling after expiry does not change the reason.
  child.Cancel();
  EXPECT_TRUE(Is(child.Err().error(), kDeadlineExceeded));
}

// The cancel comes once the waiter sleeps inside WaitFor where the kernel shows it (elsewhere, once
// it is about to wait), so it is the cancel that wakes it: a lost wake-up would hold the test for
// the hour, past the runner's timeout.
TEST(Context, WaitForWakesOnCancelFromAnotherThread) {
  Context context = Context::WithCancel(Context::Background());
  std::latch waiting(1);
#if defined(__linux__)
  const pid_t waiter = ::gettid();
#endif
  std::jthread canceller([&] {
    waiting.wait();
#if defined(__linux__)
    EXPECT_TRUE(WaitUntilAsleep(waiter)) << "the waiter never went to sleep in WaitFor";
#endif
    Context::WithCancel(context);  // registering children while waiting is fine
    context.Cancel();
  });
  waiting.count_down();
  auto waited = context.WaitFor(1h);
  ASSERT_FALSE(waited);
  EXPECT_TRUE(Is(waited.error(), kCanceled));
}

TEST(Context, WaitForReturnsSuccessWhenTimeRunsOutFirst) {
  Context context = Context::WithCancel(Context::Background());
  EXPECT_TRUE(context.WaitFor(1ms));
  EXPECT_FALSE(context.Done());
}

}  // namespace
}  // namespace talmora
