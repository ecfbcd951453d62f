/*
 * Maps flag names to caller-owned variables and fills these from a command line. String and Bool
 * store the default in the target and register it; Parse then finds each flag by name and writes
 * through Set. The targets are held as plain pointers, so they must outlive the parsing.
 */
#include "base/flags.h"

#include <fmt/format.h>

#include <optional>

#include "base/quote.h"

namespace talmora {

const Error kHelpRequested("flag: help requested");

namespace {

// Just these spellings count; "yes" or "tRUE" gives nullopt, which Set turns into an error.
std::optional<bool> ParseBool(const std::string& text) {
  static const char* const kTrue[] = {"1", "t", "T", "TRUE", "true", "True"};
  static const char* const kFalse[] = {"0", "f", "F", "FALSE", "false", "False"};
  for (const char* word : kTrue) {
    if (text == word) return true;
  }
  for (const char* word : kFalse) {
    if (text == word) return false;
  }
  return std::nullopt;
}

}  // namespace

void FlagSet::String(const std::string& name, std::string* target, std::string default_value,
                     std::string help) {
  *target = default_value;
  flags_[name] = Flag{false, target, nullptr, std::move(default_value), std::move(help)};
}

void FlagSet::Bool(const std::string& name, bool* target, bool default_value, std::string help) {
  *target = default_value;
  // A false default is kept as empty text, so that Usage leaves it out.
  flags_[name] = Flag{true, nullptr, target, default_value ? "true" : "", std::move(help)};
}

Status FlagSet::Set(const std::string& name, Flag& flag, const std::string& value) {
  if (flag.is_bool) {
    auto parsed = ParseBool(value);
    if (!parsed) {
      return Fail(fmt::format("invalid boolean value {} for -{}: parse error", Quote(value), name));
    }
    *flag.boolean = *parsed;
  } else {
    *flag.text = value;
  }
  return {};
}

// Flags take effect one by one: after a failure, those before the bad argument keep their new
// values and Rest() is empty.
Status FlagSet::Parse(const std::vector<std::string>& args) {
  rest_.clear();
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" is an ordinary argument and ends the flags too.
    if (arg.size() < 2 || arg[0] != '-') break;
    size_t dashes = 1;
    if (arg[1] == '-') {
      dashes = 2;
      if (arg.size() == 2) {  // "--" ends the flags and is consumed
        ++i;
        break;
      }
    }
    std::string name = arg.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return Fail("bad flag syntax: " + arg);
    }
    std::optional<std::string> value;
    // Splits at the first '=': "-a=b=c" gives `a` the value "b=c". "-a=" gives an empty value,
    // which is not the same as none.
    if (auto equals = name.find('='); equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    }
    auto found = flags_.find(name);
    if (found == flags_.end()) {
      if (name == "help" || name == "h") return Fail(kHelpRequested);
      return Fail("flag provided but not defined: -" + name);
    }
    Flag& flag = found->second;
    // A boolean never takes the next argument: "-v false" sets `v` to true, and "false" ends the
    // flags.
    if (flag.is_bool) {
      if (auto set = Set(name, flag, value.value_or("true")); !set) return set;
      continue;
    }
    if (!value) {
      if (i + 1 >= args.size()) return Fail("flag needs an argument: -" + name);
      // Taken whatever it looks like: in "-name -x" the value is "-x".
      value = args[++i];
    }
    if (auto set = Set(name, flag, *value); !set) return set;
  }
  rest_.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return {};
}

std::string FlagSet::Usage() const {
  std::string out = fmt::format("Usage of {}:\n", program_);
  for (const auto& [name, flag] : flags_) {
    out += "  -" + name;
    if (!flag.is_bool) out += " string";
    out += "\n    \t" + flag.help;
    if (!flag.default_text.empty()) {
      out += flag.is_bool ? " (default " + flag.default_text + ")"
                          : " (default " + Quote(flag.default_text) + ")";
    }
    out += "\n";
  }
  return out;
}

}  // namespace talmora
