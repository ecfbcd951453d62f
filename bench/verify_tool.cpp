// Verifies a build directory against a manifest file, as the engine does for an installed
// build; for the whole-program comparison in verify_bench.sh.
//   verify_tool MANIFEST.json RELEASES_DIR BUILD_DIRECTORY
#include <iostream>

#include "platform/files.h"
#include "release/manifest.h"
#include "update/verify.h"

int main(int argc, char** argv) {
  using namespace talmora;
  if (argc != 4) {
    std::cerr << "usage: verify_tool MANIFEST.json RELEASES_DIR BUILD_DIRECTORY\n";
    return 2;
  }
  auto text = platform::ReadFile(argv[1]);
  if (!text) return std::cerr << text.error().message() << '\n', 1;
  auto manifest = release::DecodeManifest(*text);
  if (!manifest) return std::cerr << manifest.error().message() << '\n', 1;
  auto verified = update::verify(argv[2], {argv[3], *manifest});
  if (!verified) return std::cerr << verified.error().message() << '\n', 1;
  return 0;
}
