// talmora-publish: makes and maintains a signed release repository for the game and the
// launcher.
//
//   talmora-publish init DIR [--keys KEYDIR]
//   talmora-publish add-game DIR [--keys KEYDIR] --env prod|qa|dev --version V [--sequence N]
//                             [--platform linux-amd64|windows-amd64] --entry PATH SOURCE_DIR
//   talmora-publish add-launcher DIR [--keys KEYDIR] [--version V --sequence N] SOURCE_DIR
//                             (SOURCE_DIR with a bundle.json, as the build lays out the launcher
//                             it ships, is published as that file describes it)
//   talmora-publish refresh DIR [--keys KEYDIR] [--expires DAYS]
//   talmora-publish rotate DIR [--keys KEYDIR] [--role root|targets|snapshot|timestamp|all]
//   talmora-publish serve DIR --port P
//   talmora-publish deploy DIR --to WEBROOT [--keep SECONDS]
//                             (copies the current release into a served directory in an order
//                             that never shows a launcher half of it; see deploy.h)
//
// The private keys live in KEYDIR (default DIR.keys beside DIR), never in the published DIR.
//
// Exit status 0 on success, 1 on failure (one line on standard error), 2 for a malformed
// command line.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "base/flags.h"
#include "publish/commands.h"
#include "publish/deploy.h"
#include "publish/repository.h"
#include "release/environment.h"

namespace talmora::publish {
namespace {

const Error kUsage("usage");

// "COMMAND DIR [flags] [rest]": checks DIR is there and parses the flags after it.
Status ParseCommand(const std::vector<std::string>& args, FlagSet& flags, size_t rest) {
  if (args.size() < 2) return Fail(kUsage);
  if (auto parsed = flags.Parse({args.begin() + 2, args.end()}); !parsed) return parsed;
  if (flags.Rest().size() != rest) return Fail(kUsage);
  return {};
}

// The key directory every signing command takes, DIR.keys unless named.
void KeysFlag(FlagSet& flags, std::string* key_dir) {
  flags.String("keys", key_dir, "", "directory of the private signing keys (default DIR.keys)");
}

Result<int64_t> ParseNumber(const std::string& text, const char* what) {
  char* end = nullptr;
  errno = 0;
  long long value = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0)
    return Fail(std::string("invalid ") + what + " " + text);
  return value;
}

Status AddGameCommand(const std::vector<std::string>& args) {
  std::string env, version, sequence, entry, keys, platform;
  FlagSet flags("talmora-publish add-game");
  KeysFlag(flags, &keys);
  flags.String("env", &env, "", "environment: prod, qa or dev");
  flags.String("version", &version, "", "version label");
  flags.String("sequence", &sequence, "0", "build sequence");
  flags.String("entry", &entry, "", "entry executable inside SOURCE_DIR");
  flags.String("platform", &platform, "",
               "platform of the build: linux-amd64 or windows-amd64 (default: this machine's)");
  if (auto parsed = ParseCommand(args, flags, 1); !parsed) return parsed;
  if (env.empty() || version.empty() || entry.empty()) return Fail(kUsage);
  auto environment = release::ParseEnvironment(env);
  if (!environment) return Fail(environment.error());
  auto number = ParseNumber(sequence, "sequence");
  if (!number) return Fail(number.error());
  return AddGame(args[1], keys, {*environment, version, *number, entry, platform}, flags.Rest()[0]);
}

Status AddLauncherCommand(const std::vector<std::string>& args) {
  std::string version, sequence, keys;
  FlagSet flags("talmora-publish add-launcher");
  KeysFlag(flags, &keys);
  flags.String("version", &version, "", "version label (default: the build's bundle.json)");
  flags.String("sequence", &sequence, "",
               "build sequence, positive (default: the build's bundle.json)");
  if (auto parsed = ParseCommand(args, flags, 1); !parsed) return parsed;
  const std::string& source = flags.Rest()[0];
  if (IsShippedLauncher(source)) {
    return AddShippedLauncher(args[1], keys, source, version, sequence);
  }
  if (version.empty() || sequence.empty()) return Fail(kUsage);
  auto number = ParseNumber(sequence, "sequence");
  if (!number) return Fail(number.error());
  return AddLauncher(args[1], keys, source, version, *number);
}

Status RefreshCommand(const std::vector<std::string>& args) {
  std::string days = "7", keys;
  FlagSet flags("talmora-publish refresh");
  KeysFlag(flags, &keys);
  flags.String("expires", &days, "7", "days until snapshot and timestamp expire");
  if (auto parsed = ParseCommand(args, flags, 0); !parsed) return parsed;
  auto number = ParseNumber(days, "expiry");
  if (!number || *number < 1 || *number > 3650) return Fail("invalid expiry " + days);
  return Refresh(args[1], keys, static_cast<int>(*number));
}

Status InitCommand(const std::vector<std::string>& args) {
  std::string keys;
  FlagSet flags("talmora-publish init");
  KeysFlag(flags, &keys);
  if (auto parsed = ParseCommand(args, flags, 0); !parsed) return parsed;
  auto made = Init(args[1], keys);
  if (!made) return Fail(made.error());
  std::cout << "trusted root: " << made->trusted_root << '\n'
            << "signing keys: " << made->key_dir << " (keep root.pem offline)\n";
  return {};
}

Status RotateCommand(const std::vector<std::string>& args) {
  std::string keys, role = "all";
  FlagSet flags("talmora-publish rotate");
  KeysFlag(flags, &keys);
  flags.String("role", &role, "all", "root, targets, snapshot, timestamp or all");
  if (auto parsed = ParseCommand(args, flags, 0); !parsed) return parsed;
  std::vector<std::string> roles;
  if (role == "all") {
    roles = {kRoot, kTargets, kSnapshot, kTimestamp};
  } else if (role == kRoot || role == kTargets || role == kSnapshot || role == kTimestamp) {
    roles = {role};
  } else {
    return Fail("invalid role " + role + ": choose root, targets, snapshot, timestamp or all");
  }
  auto key_dir = Rotate(args[1], keys, roles);
  if (!key_dir) return Fail(key_dir.error());
  std::cout << "rotated " << role << "; replaced keys are in " << *key_dir << "/retired\n";
  return {};
}

Status ServeCommand(const std::vector<std::string>& args) {
  std::string port = "0";
  FlagSet flags("talmora-publish serve");
  flags.String("port", &port, "0", "loopback port, 0 for any free one");
  if (auto parsed = ParseCommand(args, flags, 0); !parsed) return parsed;
  auto number = ParseNumber(port, "port");
  if (!number || *number < 0 || *number > 65535) return Fail("invalid port " + port);
  const std::string dir = args[1];
  auto served = Serve(dir, static_cast<int>(*number), [&dir](int bound) {
    std::cout << "serving " << dir << " at http://127.0.0.1:" << bound << std::endl;
  });
  if (!served && Is(served.error(), kCannotServe)) {
    return Fail("cannot serve " + dir + " on port " + port);
  }
  return served;
}

Status DeployCommand(const std::vector<std::string>& args) {
  std::string to, keep = "86400";
  FlagSet flags("talmora-publish deploy");
  flags.String("to", &to, "", "the served directory (web root, mounted bucket) to publish into");
  flags.String("keep", &keep, "86400", "seconds files of earlier releases stay once left over");
  if (auto parsed = ParseCommand(args, flags, 0); !parsed) return parsed;
  if (to.empty()) return Fail(kUsage);
  // Plain decimal digits only: a sign or a space is more likely a slip than a grace period.
  const bool digits =
      !keep.empty() && keep.size() <= 18 &&
      std::all_of(keep.begin(), keep.end(), [](char c) { return c >= '0' && c <= '9'; });
  auto seconds = digits ? ParseNumber(keep, "grace period") : Result<int64_t>(Fail("not digits"));
  if (!seconds || *seconds < 0) return Fail("invalid grace period " + keep);
  auto report = Deploy(args[1], to, *seconds, std::time(nullptr));
  if (!report) return Fail(report.error());
  std::cout << "deployed " << args[1] << " to " << to << ": " << report->copied << " copied, "
            << report->unchanged << " unchanged, " << report->pruned << " pruned, "
            << report->waiting << " kept for the grace period\n";
  return {};
}

const char* const kUsageText =
    "usage:\n"
    "  talmora-publish init DIR [--keys KEYDIR]\n"
    "  talmora-publish add-game DIR [--keys KEYDIR] --env prod|qa|dev --version V [--sequence N] "
    "[--platform linux-amd64|windows-amd64] --entry PATH SOURCE_DIR\n"
    "  talmora-publish add-launcher DIR [--keys KEYDIR] [--version V --sequence N] SOURCE_DIR\n"
    "  talmora-publish refresh DIR [--keys KEYDIR] [--expires DAYS]\n"
    "  talmora-publish rotate DIR [--keys KEYDIR] [--role root|targets|snapshot|timestamp|all]\n"
    "  talmora-publish serve DIR --port P\n"
    "  talmora-publish deploy DIR --to WEBROOT [--keep SECONDS]\n"
    "KEYDIR defaults to DIR.keys beside DIR; keys never belong inside DIR.\n";

int Main(const std::vector<std::string>& args) {
  if (args.empty()) {
    std::cerr << kUsageText;
    return 2;
  }
  const std::string& command = args[0];
  Status result;
  if (command == "init") {
    result = InitCommand(args);
  } else if (command == "rotate") {
    result = RotateCommand(args);
  } else if (command == "add-game") {
    result = AddGameCommand(args);
  } else if (command == "add-launcher") {
    result = AddLauncherCommand(args);
  } else if (command == "refresh") {
    result = RefreshCommand(args);
  } else if (command == "serve") {
    result = ServeCommand(args);
  } else if (command == "deploy") {
    result = DeployCommand(args);
  } else {
    result = Fail(kUsage);
  }
  if (!result) {
    if (Is(result.error(), kUsage) || Is(result.error(), kHelpRequested)) {
      std::cerr << kUsageText;
      return 2;
    }
    std::cerr << result.error().message() << '\n';
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace talmora::publish

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return talmora::publish::Main(args);
}
