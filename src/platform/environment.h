// Changes to the process's own environment, for libraries that read their settings from it.
#pragma once

#include <string>

namespace talmora::platform {

// Sets an environment variable for the object's lifetime, unless it is set already (the user's
// value wins). Not safe while another thread reads or changes the environment.
class ScopedEnvironmentDefault {
 public:
  ScopedEnvironmentDefault(std::string name, const std::string& value);
  ~ScopedEnvironmentDefault();
  ScopedEnvironmentDefault(const ScopedEnvironmentDefault&) = delete;
  ScopedEnvironmentDefault& operator=(const ScopedEnvironmentDefault&) = delete;

 private:
  std::string name_;
  bool set_ = false;
};

}  // namespace talmora::platform
