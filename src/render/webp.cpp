// WebP through our own decoder (render/webp_decoder.h), the same on every platform.
#include "render/image.h"
#include "render/webp_decoder.h"

namespace talmora::render {

// The renderer words a bad picture one way whatever was wrong with it; the decoder's own
// reason stays reachable as the cause.
Status CheckWebpHeader(std::span<const uint8_t> bytes) {
  if (auto checked = CheckLossyWebp(bytes); !checked) {
    return Fail(Error::Wrap("decode WebP: invalid image", checked.error()));
  }
  return {};
}

Result<Image> DecodeWebp(std::span<const uint8_t> bytes) {
  auto image = DecodeLossyWebp(bytes);
  if (!image) return Fail(Error::Wrap("decode WebP: invalid image", image.error()));
  return image;
}

}  // namespace talmora::render
