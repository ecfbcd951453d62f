// A fresh directory for one test, removed with everything in it when the test ends.
#pragma once

#include <string>

namespace talmora::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Writes `content` to `path`, creating or truncating it; fails the test on error.
void WriteFile(const std::string& path, const std::string& content);

// The whole content of `path`; fails the test (and gives "") when it cannot be read.
std::string ReadText(const std::string& path);

}  // namespace talmora::testing
