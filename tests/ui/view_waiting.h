// Waiting on the controller's view from a test: the app works on its own threads, so a test
// polls the view until the state it expects arrives.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ui/app.h"
#include "ui/view.h"

namespace talmora::ui {

// Waits until `condition` holds for the app's view (at most 20 s), and gives that view.
template <typename Condition>
View WaitFor(const App& app, Condition condition) {
  for (int i = 0; i < 2000; ++i) {
    View view = app.State();
    if (condition(view)) return view;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "the view never reached the expected state";
  return app.State();
}

inline bool Idle(const View& v) { return !v.Busy; }

}  // namespace talmora::ui
