/*
 * Looks variables up with getenv, and puts a default into the process environment that goes away
 * with its guard object.
 */
#include "platform/environment.h"

#include <stdlib.h>

#include <utility>

namespace talmora::platform {

std::optional<std::string> EnvironmentVariable(const std::string& name) {
  const char* value = ::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

ScopedEnvironmentDefault::ScopedEnvironmentDefault(std::string name, const std::string& value)
    : name_(std::move(name)) {
  // Only our own successful setenv makes this true, so the destructor leaves the user's value
  // alone.
  if (::getenv(name_.c_str()) == nullptr) set_ = ::setenv(name_.c_str(), value.c_str(), 0) == 0;
}

ScopedEnvironmentDefault::~ScopedEnvironmentDefault() {
  if (set_) ::unsetenv(name_.c_str());
}

}  // namespace talmora::platform
