// WebP through libwebp.
#include <webp/decode.h>

#include "render/image.h"

namespace talmora::render {

Status CheckWebpHeader(std::span<const uint8_t> bytes) {
  int width = 0, height = 0;
  if (!WebPGetInfo(bytes.data(), bytes.size(), &width, &height))
    return Fail("decode WebP: invalid image");
  return {};
}

Result<Image> DecodeWebp(std::span<const uint8_t> bytes) {
  int width = 0, height = 0;
  if (!WebPGetInfo(bytes.data(), bytes.size(), &width, &height) || width <= 0 || height <= 0)
    return Fail("decode WebP: invalid image");
  // Straight into the image: the key art is 8 MiB of pixels, and a copy of a buffer the decoder
  // allocated cost as much again as the decoding.
  Image image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<size_t>(width) * height * 4);
  if (WebPDecodeRGBAInto(bytes.data(), bytes.size(), image.pixels.data(), image.pixels.size(),
                         width * 4) == nullptr) {
    return Fail("decode WebP: invalid image");
  }
  return image;
}

}  // namespace talmora::render
