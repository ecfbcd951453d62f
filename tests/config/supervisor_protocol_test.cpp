// The supervisor and the launcher builds it starts are released apart: a build shipped a year
// ago must still understand today's supervisor. The contract is written out here, not derived.
#include "config/supervisor_protocol.h"

#include <gtest/gtest.h>

#include "base/flags.h"
#include "config/config.h"
#include "config/launcher_flags.h"

namespace talmora::config {
namespace {

TEST(SupervisorProtocol, EveryNameAndValue) {
  struct Case {
    const char* what;
    std::string value;
    std::string expected;
  } cases[] = {
      {"home variable", kLauncherHomeVariable, "TALMORA_LAUNCHER_HOME"},
      {"token variable", kReadyTokenVariable, "TALMORA_READY_TOKEN"},
      {"configuration flag", kConfigFlag, "config"},
      {"action flag", kActionFlag, "action"},
      {"version flag", kVersionFlag, "version"},
      {"configuration file", kConfigFileName, "launcher.json"},
      {"restart status", std::to_string(kRestartStatus), "23"},
      {"token bytes", std::to_string(kReadyTokenBytes), "16"},
      // Three lines, and no line feed after the last: a file with one never matches.
      {"health text", HealthText("0123abcd", "1.2.0", "7"), "0123abcd\n1.2.0\n7"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value, c.expected) << c.what;
}

// The flags the supervisor relies on are the ones the launcher defines.
TEST(SupervisorProtocol, TheLauncherDefinesTheFlagsTheSupervisorUses) {
  LauncherFlags flags;
  FlagSet set("launcher");
  DefineLauncherFlags(set, flags, "");
  ASSERT_TRUE(
      set.Parse({std::string("-") + kConfigFlag, "/h/launcher.json", std::string("-") + kActionFlag,
                 "check", std::string("-") + kVersionFlag}));
  EXPECT_EQ(flags.config, "/h/launcher.json");
  EXPECT_EQ(flags.action, "check");
  EXPECT_TRUE(flags.version);
}

}  // namespace
}  // namespace talmora::config
