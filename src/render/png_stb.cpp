// PNG through stb_image (reading) and stb_image_write (writing).
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <climits>
#include <cstring>
#include <string>

#include "render/image.h"

namespace talmora::render {
namespace {

// Call it right after the failing call: stb keeps only the latest reason.
Error PngError() { return Error(std::string("decode PNG: ") + stbi_failure_reason()); }

// The writer's callback. It appends, so the result is whole however many pieces stb hands over.
void AppendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  const auto* bytes = static_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

Result<Image> DecodePng(std::span<const uint8_t> bytes) {
  // stb takes the length as an int, so a longer input would be cut by the cast.
  if (bytes.size() > INT_MAX) return Fail("decode PNG: image too large");
  int width = 0, height = 0, channels = 0;
  // The last argument asks for four channels whatever the file holds; `channels` gets the file's
  // own count, which is not used.
  stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width,
                                          &height, &channels, 4);
  if (pixels == nullptr) return Fail(PngError());
  Image image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<size_t>(width) * height * 4);
  // stb allocated its buffer itself, so the pixels are copied into the image's memory and the
  // buffer goes back through stbi_image_free.
  std::memcpy(image.pixels.data(), pixels, image.pixels.size());
  stbi_image_free(pixels);
  return image;
}

Status CheckPngHeader(std::span<const uint8_t> bytes) {
  if (bytes.size() > INT_MAX) return Fail("decode PNG: image too large");
  int width = 0, height = 0, channels = 0;
  if (stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height,
                            &channels) == 0) {
    return Fail(PngError());
  }
  return {};
}

Result<std::vector<uint8_t>> EncodePng(const Image& image) {
  std::vector<uint8_t> out;
  // The row stride, width * 4, is an int and would overflow for widths above INT_MAX / 4; the
  // checks before it keep such an image from reaching stb.
  if (image.Empty() || image.width > INT_MAX / 4 ||
      stbi_write_png_to_func(AppendBytes, &out, image.width, image.height, 4, image.pixels.data(),
                             image.width * 4) == 0) {
    return Fail("encode PNG: cannot write the image");
  }
  return out;
}

}  // namespace talmora::render
