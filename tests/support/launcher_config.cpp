/*
 * Writes the launcher's JSON settings by joining strings, unescaped, so URLs and paths must need
 * no JSON escaping, and runs the launcher against the file named launcher.json in its home
 * directory.
 */
#include "support/launcher_config.h"

#include "support/temp_dir.h"

namespace talmora::testing {

void WriteLauncherConfig(const std::string& path, const std::string& server_url,
                         const std::string& trusted_root, const std::string& extra) {
  WriteFile(path, R"({"metadata_url":")" + server_url + R"(/metadata","targets_url":")" +
                      server_url + R"(/targets","trusted_root":")" + trusted_root +
                      R"(","install_dir":"game","allow_local_http":true)" + extra + "}");
}

ProcessResult RunLauncher(const std::string& launcher, const std::string& home,
                          std::vector<std::string> args, ProcessOptions options) {
  // The config flag goes first, ahead of the caller's arguments. Any working directory set in
  // options is replaced by home.
  args.insert(args.begin(), {"-config", home + "/launcher.json"});
  options.working_directory = home;
  return RunProcess(launcher, args, options);
}

}  // namespace talmora::testing
