/*
 * Keeps cancellation as a tree of shared states, each with its own lock. Derive links a new state
 * under its parent, and Finish sets an error and carries it down to the children. No timer runs
 * for deadlines: CurrentError compares the clock whenever somebody asks or a wait ends.
 */
#include "base/context.h"

#include <vector>

#include "base/mutex.h"

namespace talmora {

const Error kCanceled("context canceled");
const Error kDeadlineExceeded("context deadline exceeded");

struct Context::State {
  State() = default;
  State(std::optional<Clock::time_point> deadline, std::optional<Error> error)
      : error(std::move(error)), deadline(deadline) {}

  Mutex mutex;
  CondVar changed;
  std::optional<Error> error GUARDED_BY(mutex);
  std::optional<Clock::time_point> deadline GUARDED_BY(mutex);
  // Weak, so a parent does not keep abandoned children alive; Derive sweeps out the expired
  // entries.
  std::vector<std::weak_ptr<State>> children GUARDED_BY(mutex);

  // Sets the error once and passes it down; a deadline that has passed counts as set.
  static void Finish(const std::shared_ptr<State>& state, const Error& error) {
    // The list is taken out under the lock and walked after its release, so Finish never holds two
    // states' locks at once.
    std::vector<std::weak_ptr<State>> children;
    {
      MutexLock lock(state->mutex);
      // The first error stays. If it was the deadline, the children were not told, but their own
      // deadlines are no later and expire by themselves.
      if (state->error) return;
      state->error = error;
      children.swap(state->children);
    }
    state->changed.NotifyAll();
    for (auto& weak : children) {
      if (auto child = weak.lock()) Finish(child, error);
    }
  }

  std::optional<Error> CurrentError() REQUIRES(mutex) {
    if (!error && deadline && Clock::now() >= *deadline) error = kDeadlineExceeded;
    return error;
  }
};

Context Context::Background() { return Context(std::make_shared<State>()); }

Context Context::Derive(const Context& parent, std::optional<Clock::time_point> deadline) {
  State& from = *parent.state_;
  // Held until the child is linked: a cancellation between reading the error and adding the child
  // would otherwise miss it.
  MutexLock lock(from.mutex);
  if (from.deadline && (!deadline || *from.deadline < *deadline)) deadline = from.deadline;
  const std::optional<Error> error = from.CurrentError();
  auto child = std::make_shared<State>(deadline, error);
  if (!error) {
    std::erase_if(from.children, [](const std::weak_ptr<State>& weak) { return weak.expired(); });
    from.children.push_back(child);
  }
  return Context(child);
}

Context Context::WithCancel(const Context& parent) { return Derive(parent, std::nullopt); }

Context Context::WithDeadline(const Context& parent, Clock::time_point deadline) {
  return Derive(parent, deadline);
}

Context Context::WithTimeout(const Context& parent, Clock::duration timeout) {
  return Derive(parent, Clock::now() + timeout);
}

void Context::Cancel() const { State::Finish(state_, kCanceled); }

Status Context::Err() const {
  MutexLock lock(state_->mutex);
  if (auto error = state_->CurrentError()) return Fail(*error);
  return {};
}

std::optional<Context::Clock::time_point> Context::Deadline() const {
  MutexLock lock(state_->mutex);
  return state_->deadline;
}

Status Context::WaitFor(Clock::duration timeout) const {
  MutexLock lock(state_->mutex);
  auto until = Clock::now() + timeout;
  // Nobody signals `changed` when a deadline passes, so the wait itself must end there.
  if (state_->deadline && *state_->deadline < until) until = *state_->deadline;
  while (!state_->error && Clock::now() < until) state_->changed.WaitUntil(state_->mutex, until);
  if (auto error = state_->CurrentError()) return Fail(*error);
  return {};
}

}  // namespace talmora
