/*
 * Runs argument lists through a FlagSet with two string flags and one boolean, and compares the
 * values, the left-over arguments or the exact error text. ParseArgs registers the flags, parses,
 * and gathers the outcome in a Parsed, which the tables of accepted and refused forms then check.
 * The usage text is tested on a FlagSet of its own, since it needs no parsing.
 */
#include "base/flags.h"

#include <gtest/gtest.h>

namespace talmora {
namespace {

struct Parsed {
  std::string config, action;
  bool version = false;
  std::vector<std::string> rest;
};

// The FlagSet is given pointers into the local parsed, so parsed has to outlive the call to Parse.
// On failure only the error is returned, and values already stored are dropped with it.
Result<Parsed> ParseArgs(const std::vector<std::string>& args) {
  Parsed parsed;
  FlagSet flags("launcher");
  flags.String("config", &parsed.config, "default.json", "launcher configuration");
  flags.String("action", &parsed.action, "", "headless action");
  flags.Bool("version", &parsed.version, false, "show launcher version");
  auto status = flags.Parse(args);
  if (!status) return Fail(status.error());
  parsed.rest = flags.Rest();
  return parsed;
}

TEST(Flags, AcceptedForms) {
  struct Case {
    std::vector<std::string> args;
    // A string flag takes the next argument whatever it looks like, so "-action", "-x" sets action
    // to "-x". "-config=" sets an empty value, which replaces the default. When a flag is repeated
    // the last one counts.
    std::string config, action;
    bool version;
    // The first argument that is no flag ends the parsing: after "game", "-version" stays in rest
    // and version remains false. "--" ends it too but is dropped, while a lone "-" is kept as an
    // ordinary argument.
    std::vector<std::string> rest;
  } cases[] = {
      {{}, "default.json", "", false, {}},
      {{"-config", "a.json"}, "a.json", "", false, {}},
      {{"--config=a.json"}, "a.json", "", false, {}},
      {{"-config="}, "", "", false, {}},
      {{"-version"}, "default.json", "", true, {}},
      {{"--version=false"}, "default.json", "", false, {}},
      {{"-version=T", "-action", "-x"}, "default.json", "-x", true, {}},
      {{"-action", "play", "game", "-version"},
       "default.json",
       "play",
       false,
       {"game", "-version"}},
      {{"-action", "play", "--", "-version"}, "default.json", "play", false, {"-version"}},
      {{"-", "-version"}, "default.json", "", false, {"-", "-version"}},
      {{"-action=a", "-action=b"}, "default.json", "b", false, {}},
  };
  for (const auto& c : cases) {
    auto parsed = ParseArgs(c.args);
    ASSERT_TRUE(parsed) << c.args.size() << ": " << parsed.error().message();
    EXPECT_EQ(parsed->config, c.config);
    EXPECT_EQ(parsed->action, c.action);
    EXPECT_EQ(parsed->version, c.version);
    EXPECT_EQ(parsed->rest, c.rest);
  }
}

TEST(Flags, Refusals) {
  struct Case {
    // One or two dashes may introduce a flag; a third is a syntax error, as is a missing name
    // before "=".
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-bogus"}, "flag provided but not defined: -bogus"},
      {{"-action"}, "flag needs an argument: -action"},
      {{"-version=maybe"}, "invalid boolean value \"maybe\" for -version: parse error"},
      {{"---config", "x"}, "bad flag syntax: ---config"},
      {{"-=x"}, "bad flag syntax: -=x"},
  };
  for (const auto& c : cases) {
    auto parsed = ParseArgs(c.args);
    ASSERT_FALSE(parsed) << c.message;
    EXPECT_EQ(parsed.error().message(), c.message);
  }
}

TEST(Flags, HelpIsItsOwnOutcome) {
  // None of these is registered in ParseArgs, yet they give kHelpRequested instead of the "not
  // defined" error, so a caller can tell a request for help from a mistake.
  for (std::string arg : {"-h", "--help", "-help"}) {
    auto parsed = ParseArgs({arg});
    ASSERT_FALSE(parsed);
    EXPECT_TRUE(Is(parsed.error(), kHelpRequested)) << arg;
  }
}

TEST(Flags, UsageListsFlagsSortedWithDefaults) {
  std::string config, action;
  bool version;
  FlagSet flags("launcher");
  flags.String("config", &config, "launcher.json", "launcher configuration");
  flags.Bool("version", &version, false, "show launcher version");
  flags.String("action", &action, "", "headless action");
  // Registered as config, version, action but listed by name. An empty or false default is left
  // out, and a boolean shows no type word.
  EXPECT_EQ(flags.Usage(),
            "Usage of launcher:\n"
            "  -action string\n    \theadless action\n"
            "  -config string\n    \tlauncher configuration (default \"launcher.json\")\n"
            "  -version\n    \tshow launcher version\n");
}

}  // namespace
}  // namespace talmora
