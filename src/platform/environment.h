// The process's own environment: what a variable says, and changes for libraries that read
// their settings from it.
#pragma once

#include <optional>
#include <string>

namespace talmora::platform {

// The value of the variable `name`, in UTF-8; none when it is not set. An empty value is a value.
std::optional<std::string> EnvironmentVariable(const std::string& name);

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
