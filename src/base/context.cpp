#include "base/context.h"

#include <condition_variable>
#include <mutex>
#include <vector>

namespace talmora {

const Error kCanceled("context canceled");
const Error kDeadlineExceeded("context deadline exceeded");

struct Context::State {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<Error> error;
  std::optional<Clock::time_point> deadline;
  std::vector<std::weak_ptr<State>> children;

  // Sets the error once and passes it down; a deadline that has passed counts as set.
  static void Finish(const std::shared_ptr<State>& state, const Error& error) {
    std::vector<std::weak_ptr<State>> children;
    {
      std::lock_guard lock(state->mutex);
      if (state->error) return;
      state->error = error;
      children.swap(state->children);
    }
    state->changed.notify_all();
    for (auto& weak : children) {
      if (auto child = weak.lock()) Finish(child, error);
    }
  }

  // Requires the lock.
  std::optional<Error> CurrentError() {
    if (!error && deadline && Clock::now() >= *deadline) error = kDeadlineExceeded;
    return error;
  }
};

Context Context::Background() { return Context(std::make_shared<State>()); }

Context Context::Derive(const Context& parent, std::optional<Clock::time_point> deadline) {
  auto child = std::make_shared<State>();
  std::lock_guard lock(parent.state_->mutex);
  child->deadline = parent.state_->deadline;
  if (deadline && (!child->deadline || *deadline < *child->deadline)) child->deadline = deadline;
  if (auto error = parent.state_->CurrentError()) {
    child->error = *error;
  } else {
    auto& siblings = parent.state_->children;
    std::erase_if(siblings, [](const std::weak_ptr<State>& weak) { return weak.expired(); });
    siblings.push_back(child);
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
  std::lock_guard lock(state_->mutex);
  if (auto error = state_->CurrentError()) return Fail(*error);
  return {};
}

std::optional<Context::Clock::time_point> Context::Deadline() const {
  std::lock_guard lock(state_->mutex);
  return state_->deadline;
}

Status Context::WaitFor(Clock::duration timeout) const {
  std::unique_lock lock(state_->mutex);
  auto until = Clock::now() + timeout;
  if (state_->deadline && *state_->deadline < until) until = *state_->deadline;
  state_->changed.wait_until(lock, until, [&] { return state_->error.has_value(); });
  if (auto error = state_->CurrentError()) return Fail(*error);
  return {};
}

}  // namespace talmora
