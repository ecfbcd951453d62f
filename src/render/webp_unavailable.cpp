// Where the build has no WebP decoder: a picture's container is recognised, so that the renderer
// starts, but its pixels do not decode, and the renderer draws such a picture as nothing.
#include <cstring>

#include "render/image.h"

namespace talmora::render {

Status CheckWebpHeader(std::span<const uint8_t> bytes) {
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
      std::memcmp(bytes.data() + 8, "WEBP", 4) != 0) {
    return Fail("decode WebP: invalid image");
  }
  return {};
}

Result<Image> DecodeWebp(std::span<const uint8_t>) { return Fail("decode WebP: invalid image"); }

}  // namespace talmora::render
