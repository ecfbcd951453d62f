// Release archives through the install's own checks and unpacking, into a scratch directory.
// The input is a release manifest (JSON), a line "--8<--", then the ZIP bytes. After every
// input nothing may exist beside the build directory, and nothing in it may be a link.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "archive/extract.h"
#include "base/context.h"
#include "manifest_input.h"
#include "platform/atomic_write.h"
#include "release/manifest.h"

using namespace talmora;
using fuzz::Check;
namespace fs = std::filesystem;

namespace {

const std::string& Scratch() {
  static const std::string dir = [] {
    std::string pattern = (fs::temp_directory_path() / "talmora-fuzz-zip.XXXXXX").string();
    Check(mkdtemp(pattern.data()) != nullptr);
    return pattern;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto input = fuzz::SplitManifestInput({reinterpret_cast<const char*>(data), size});
  if (!input) return 0;
  const release::Manifest* manifest = &input->manifest;

  const std::string archive = Scratch() + "/archive.zip";
  const std::string build = Scratch() + "/build";
  Check(platform::AtomicWrite(archive, input->archive, 0600).has_value());
  fs::create_directory(build);
  (void)archive::extract(Context::Background(), archive, build, *manifest);

  for (const auto& entry : fs::directory_iterator(Scratch())) {
    const auto name = entry.path().filename();
    Check(name == "archive.zip" || name == "build");
  }
  Check(!fs::is_symlink(build));
  for (const auto& entry : fs::recursive_directory_iterator(build)) Check(!entry.is_symlink());
  fs::remove_all(build);
  return 0;
}
