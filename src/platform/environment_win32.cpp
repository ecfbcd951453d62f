#include <stdlib.h>

#include <utility>

#include "platform/environment.h"

namespace talmora::platform {

// Through the C runtime: _putenv_s changes both its copy, which getenv reads, and the process's
// own block, which the system's calls read.
ScopedEnvironmentDefault::ScopedEnvironmentDefault(std::string name, const std::string& value)
    : name_(std::move(name)) {
  if (::getenv(name_.c_str()) == nullptr) set_ = ::_putenv_s(name_.c_str(), value.c_str()) == 0;
}

ScopedEnvironmentDefault::~ScopedEnvironmentDefault() {
  if (set_) ::_putenv_s(name_.c_str(), "");  // an empty value removes the variable
}

}  // namespace talmora::platform
