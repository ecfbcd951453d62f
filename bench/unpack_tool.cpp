// Unpacks a release archive into a fresh directory against a manifest file, as the whole-archive
// install does; for the whole-program comparison in unpack_bench.sh.
//   unpack_tool MANIFEST.json ARCHIVE.zip TARGET_DIRECTORY
#include <filesystem>
#include <iostream>

#include "archive/extract.h"
#include "platform/files.h"
#include "release/manifest.h"

int main(int argc, char** argv) {
  using namespace talmora;
  if (argc != 4) {
    std::cerr << "usage: unpack_tool MANIFEST.json ARCHIVE.zip TARGET_DIRECTORY\n";
    return 2;
  }
  auto text = platform::ReadFile(argv[1]);
  if (!text) return std::cerr << text.error().message() << '\n', 1;
  auto manifest = release::DecodeManifest(*text);
  if (!manifest) return std::cerr << manifest.error().message() << '\n', 1;
  std::filesystem::create_directories(argv[3]);
  auto unpacked = archive::extract(Context::Background(), argv[2], argv[3], *manifest);
  if (!unpacked) return std::cerr << unpacked.error().message() << '\n', 1;
  return 0;
}
