// How the launcher ends on a failure without a window: one line on standard error, status 1.
#pragma once

#include <iostream>

#include "base/error.h"

namespace talmora::launcher {

inline int Failure(const Error& error) {
  std::cerr << error.message() << '\n';
  return 1;
}

}  // namespace talmora::launcher
