// Release archives through the install's own checks and unpacking, into a scratch directory.
// The input is a release manifest (JSON), a line "--8<--", then the ZIP bytes. After every
// input nothing may exist beside the build directory, and nothing in it may be a link.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/context.h"
#include "platform/atomic_write.h"
#include "release/manifest.h"
#include "update/extract.h"

using namespace talmora;
namespace fs = std::filesystem;

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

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
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  constexpr std::string_view kSeparator = "\n--8<--\n";
  const auto at = input.find(kSeparator);
  if (at == std::string_view::npos) return 0;
  auto manifest = release::DecodeManifest(input.substr(0, at));
  if (!manifest || !manifest->Validate()) return 0;

  const std::string archive = Scratch() + "/archive.zip";
  const std::string build = Scratch() + "/build";
  Check(platform::AtomicWrite(archive, input.substr(at + kSeparator.size()), 0600).has_value());
  fs::create_directory(build);
  (void)update::extract(Context::Background(), archive, build, *manifest);

  for (const auto& entry : fs::directory_iterator(Scratch())) {
    const auto name = entry.path().filename();
    Check(name == "archive.zip" || name == "build");
  }
  Check(!fs::is_symlink(build));
  for (const auto& entry : fs::recursive_directory_iterator(build)) Check(!entry.is_symlink());
  fs::remove_all(build);
  return 0;
}
