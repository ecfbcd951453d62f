/*
 * Exercises Mutex and CondVar through a counter that several threads raise while another waits for
 * a total.
 */
#include "base/mutex.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace talmora {
namespace {

using namespace std::chrono_literals;

class Counter {
 public:
  void Add() {
    MutexLock lock(mu_);
    ++value_;
    // Notifies only on the exact hit, which is enough because WaitFor tests the count before it
    // sleeps.
    if (value_ == target_) reached_.NotifyAll();
  }
  // Waits until the count reaches `target`.
  int WaitFor(int target) {
    MutexLock lock(mu_);
    // Set under the lock that Add takes, so no increment can slip between this and the test below.
    target_ = target;
    while (value_ < target_) reached_.Wait(mu_);
    return value_;
  }
  bool WaitUntilPast() {
    MutexLock lock(mu_);
    // The wait must return holding mu_, since lock releases it on leaving.
    return reached_.WaitUntil(mu_, CondVar::Clock::now() - 1s);
  }

 private:
  Mutex mu_;
  CondVar reached_;
  int value_ GUARDED_BY(mu_) = 0;
  int target_ GUARDED_BY(mu_) = -1;
};

TEST(Mutex, LockedIncrementsFromManyThreadsAreNotLostAndWakeTheWaiter) {
  Counter counter;
  constexpr int kThreads = 4, kEach = 10000;
  int seen = 0;
  {
    // Declared before adders, so it is joined after them and seen is final below.
    std::jthread waiter([&] { seen = counter.WaitFor(kThreads * kEach); });
    std::vector<std::jthread> adders;
    for (int t = 0; t < kThreads; ++t) {
      adders.emplace_back([&] {
        for (int i = 0; i < kEach; ++i) counter.Add();
      });
    }
  }
  EXPECT_EQ(seen, kThreads * kEach);
}

TEST(Mutex, WaitUntilAPastTimeReturnsWithTheLockHeld) {
  Counter counter;
  EXPECT_FALSE(counter.WaitUntilPast());
  counter.Add();
  EXPECT_EQ(counter.WaitFor(1), 1);
}

}  // namespace
}  // namespace talmora
