// talmora-tuf: checks a release repository the way the launcher will, for operators.
//
//   talmora-tuf --metadata-dir DIR init ROOT_FILE
//   talmora-tuf --metadata-dir DIR --metadata-url URL refresh
//   talmora-tuf --metadata-dir DIR --metadata-url URL --target-name NAME
//               --target-base-url URL --target-dir DIR2 download
//
// Exit status 0 on full success, 1 on any failure (one line on standard error), 2 for a
// malformed command line.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/flags.h"
#include "net/http_client.h"
#include "net/repository_url.h"
#include "net/tuf_fetcher.h"
#include "platform/atomic_write.h"
#include "platform/files.h"
#include "platform/library_search.h"
#include "release/repository_layout.h"
#include "tuf/updater.h"

namespace talmora {
namespace {

// An empty string stands for a flag that was not given, so an explicit empty value counts as
// missing too.
struct Options {
  std::string metadata_dir;
  std::string metadata_url;
  std::string target_name;
  std::string target_base_url;
  std::string target_dir;
};

// Takes the flag name without its dashes and adds them in the message: an empty value with
// "target-dir" fails with "missing --target-dir".
Status Require(const std::string& value, const char* flag) {
  if (value.empty()) return Fail(std::string("missing --") + flag);
  return {};
}

// `args` still holds the command word, so the expected size is 2: "init" and ROOT_FILE. The file's
// bytes are stored as read; nothing here parses them.
Status Init(const Options& options, const std::vector<std::string>& args) {
  if (args.size() != 2) return Fail("usage: init ROOT_FILE");
  auto root = platform::ReadFile(args[1]);
  if (!root) return Fail(root.error());
  // Made only after the root file was read, so an unreadable ROOT_FILE leaves no new directory
  // behind.
  if (auto made = platform::MakeDirs(options.metadata_dir, 0700); !made) return made;
  return platform::AtomicWrite(options.metadata_dir + "/" + release::MetadataName(tuf::kRoot),
                               *root, 0600);
}

// Runs the refresh (and the download when asked) over a real HTTP client.
Status Update(const Options& options, bool download) {
  // Flags and URLs are checked before the client exists, so a bad command line fails without
  // network traffic.
  if (auto ok = Require(options.metadata_url, "metadata-url"); !ok) return ok;
  if (auto ok = net::validURL(options.metadata_url, true); !ok) return ok;
  tuf::UpdaterConfig config;
  config.metadata_dir = options.metadata_dir;
  config.metadata_base_url = options.metadata_url;
  if (download) {
    // Each pair deduces to the same pointer types, which the braced list needs although the flag
    // names differ in length. The first empty value in this order is the one reported.
    for (auto [value, flag] : {std::pair{&options.target_name, "target-name"},
                               std::pair{&options.target_base_url, "target-base-url"},
                               std::pair{&options.target_dir, "target-dir"}}) {
      if (auto ok = Require(*value, flag); !ok) return ok;
    }
    if (auto ok = net::validURL(options.target_base_url, true); !ok) return ok;
    if (auto made = platform::MakeDirs(options.target_dir, 0700); !made) return made;
    config.targets_dir = options.target_dir;
    config.targets_base_url = options.target_base_url;
  }
  // The client, fetcher and updater are destroyed in reverse order, so keep each one declared
  // before its user.
  net::HttpClient client(net::RepositoryRedirectPolicy(true));
  net::TufFetcher fetcher(Context::Background(), client);
  auto updater = tuf::Updater::Create(config, fetcher);
  if (!updater) return Fail(updater.error());
  // Both commands refresh; download goes on to look up its target only when that succeeded.
  if (auto refreshed = updater->Refresh(); !refreshed) return refreshed;
  if (!download) return {};
  auto info = updater->GetTargetInfo(options.target_name);
  if (!info) return Fail(info.error());
  // Two levels: the outer result holds a lookup error, the inner one is empty when the name is not
  // listed. Hence the double dereference below.
  if (!*info) return Fail("target " + options.target_name + " is not in the repository");
  // A cached copy skips the download but prints its path just the same, so scripts get one line
  // either way.
  if (auto cached = updater->FindCachedTarget(**info)) {
    std::cout << *cached << '\n';
    return {};
  }
  auto path = updater->DownloadTarget(**info);
  if (!path) return Fail(path.error());
  std::cout << *path << '\n';
  return {};
}

int Main(const std::vector<std::string>& args) {
  Options options;
  FlagSet flags("talmora-tuf");
  flags.String("metadata-dir", &options.metadata_dir, "", "local trusted metadata directory");
  flags.String("metadata-url", &options.metadata_url, "", "base URL of the repository metadata");
  flags.String("target-name", &options.target_name, "", "target to download");
  flags.String("target-base-url", &options.target_base_url, "", "base URL of the targets");
  flags.String("target-dir", &options.target_dir, "", "where verified targets are stored");
  if (auto parsed = flags.Parse(args); !parsed) {
    // A help request arrives as a parse error: it prints the usage without a message and exits 0,
    // where other parse errors exit 2.
    std::cerr << (Is(parsed.error(), kHelpRequested) ? "" : parsed.error().message() + "\n")
              << flags.Usage() << "commands: init ROOT_FILE | refresh | download\n";
    return Is(parsed.error(), kHelpRequested) ? 0 : 2;
  }
  const auto& rest = flags.Rest();
  Status result = Require(options.metadata_dir, "metadata-dir");
  if (result) {
    // Must come first, since the branches below read rest[0].
    if (rest.empty()) {
      result = Fail("missing command: init, refresh or download");
    } else if (rest[0] == "init") {
      // Init gets the whole list because it checks its own operand; the other commands take none.
      result = Init(options, rest);
    } else if (rest[0] == "refresh" && rest.size() == 1) {
      result = Update(options, false);
    } else if (rest[0] == "download" && rest.size() == 1) {
      result = Update(options, true);
    } else {
      result = Fail("unknown command: " + rest[0]);
    }
  }
  if (!result) {
    std::cerr << result.error().message() << '\n';
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace talmora

int main(int argc, char** argv) {
  talmora::platform::RestrictLibrarySearch();
  // With argc 0, skipping a program name would start the range past its end. With argc 3, two
  // words remain.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return talmora::Main(args);
}
