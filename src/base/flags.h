// Command-line flags in the conventional style: "-name value", "-name=value", "--name" alike,
// booleans also as the bare name; parsing stops at the first argument that is not a flag, or
// after "--". Unknown flags and missing or malformed values are errors; "-h" and "-help" ask for
// the usage text unless the program defines flags of those names.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/error.h"

namespace talmora {

// The parse stopped because help was asked for; the caller prints the usage and exits 0.
extern const Error kHelpRequested;

class FlagSet {
 public:
  explicit FlagSet(std::string program) : program_(std::move(program)) {}

  // Registers a flag writing into `target`, which is set to `default_value` at once.
  void String(const std::string& name, std::string* target, std::string default_value,
              std::string help);
  void Bool(const std::string& name, bool* target, bool default_value, std::string help);

  // Parses the arguments after the program name. On failure the error is either kHelpRequested
  // or the problem with the command line.
  Status Parse(const std::vector<std::string>& args);

  // The arguments after the flags.
  const std::vector<std::string>& Rest() const { return rest_; }

  // "Usage of PROGRAM:" and every flag, sorted by name, with its help text and default.
  std::string Usage() const;

 private:
  struct Flag {
    bool is_bool = false;
    std::string* text = nullptr;
    bool* boolean = nullptr;
    std::string default_text;
    std::string help;
  };
  Status Set(const std::string& name, Flag& flag, const std::string& value);

  std::string program_;
  std::map<std::string, Flag> flags_;
  std::vector<std::string> rest_;
};

}  // namespace talmora
