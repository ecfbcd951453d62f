// PNG through libpng's simplified interface.
#include <png.h>

#include "render/image.h"

namespace talmora::render {

Result<Image> DecodePng(std::span<const uint8_t> bytes) {
  png_image png{};
  // Set before the first call: libpng refuses a png_image of another version.
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
    return Fail(std::string("decode PNG: ") + png.message);
  }
  // Chosen between the two read calls: libpng converts any PNG to four bytes a pixel, and
  // PNG_IMAGE_SIZE below depends on it.
  png.format = PNG_FORMAT_RGBA;
  Image image;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.pixels.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
    std::string message = std::string("decode PNG: ") + png.message;
    png_image_free(&png);
    return Fail(message);
  }
  return image;
}

// Stops after the first of the two read steps, so no pixels are decoded, and a damaged body can
// still pass. The read state has to be freed here because no finishing call does it.
Status CheckPngHeader(std::span<const uint8_t> bytes) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
    std::string message = std::string("decode PNG: ") + png.message;
    png_image_free(&png);
    return Fail(message);
  }
  png_image_free(&png);
  return {};
}

Result<std::vector<uint8_t>> EncodePng(const Image& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With no buffer, this call only reports the size needed. The second call takes `size` as the
  // room available and sets it to the bytes written.
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), 0, nullptr)) {
    return Fail(std::string("encode PNG: ") + png.message);
  }
  std::vector<uint8_t> out(size);
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, image.pixels.data(), 0, nullptr)) {
    return Fail(std::string("encode PNG: ") + png.message);
  }
  out.resize(size);
  return out;
}

}  // namespace talmora::render
