// Context carries cancellation and a deadline across API boundaries, as a tree: cancelling a
// context cancels all contexts derived from it, and a child's deadline is never later than its
// parent's. Copies share state. All methods are safe from any thread.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "base/error.h"

namespace talmora {

// Sentinels: the error of a context that was cancelled, or whose deadline passed.
extern const Error kCanceled;
extern const Error kDeadlineExceeded;

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  // A context that is never cancelled and has no deadline.
  static Context Background();
  static Context WithCancel(const Context& parent);
  static Context WithDeadline(const Context& parent, Clock::time_point deadline);
  static Context WithTimeout(const Context& parent, Clock::duration timeout);

  // Cancels this context and every context derived from it; later calls do nothing.
  void Cancel() const;

  // Success while the context is live; kCanceled or kDeadlineExceeded once it is done.
  Status Err() const;
  bool Done() const { return !Err().has_value(); }
  std::optional<Clock::time_point> Deadline() const;

  // Sleeps until `timeout` has passed or the context is done, whichever comes first.
  // Returns Err() at that moment.
  Status WaitFor(Clock::duration timeout) const;

 private:
  struct State;
  explicit Context(std::shared_ptr<State> state) : state_(std::move(state)) {}
  static Context Derive(const Context& parent, std::optional<Clock::time_point> deadline);

  std::shared_ptr<State> state_;
};

}  // namespace talmora
