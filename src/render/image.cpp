/*
 * Creates, scales and combines whole images of four bytes per pixel. Resample has stb_image_resize
 * write into a transparent image from Filled, while Composite runs Blend over each pixel where
 * source and target overlap.
 */
#include "render/image.h"

#include <algorithm>
#include <cstring>

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb/stb_image_resize.h>

namespace talmora::render {

Image Image::Filled(int width, int height, Rgba colour) {
  Image image;
  image.width = std::max(width, 0);
  image.height = std::max(height, 0);
  image.pixels.resize(static_cast<size_t>(image.width) * image.height * 4);
  for (size_t i = 0; i < image.pixels.size(); i += 4) {
    image.pixels[i] = colour.r;
    image.pixels[i + 1] = colour.g;
    image.pixels[i + 2] = colour.b;
    image.pixels[i + 3] = colour.a;
  }
  return image;
}

Rgba Image::At(int x, int y) const {
  const uint8_t* p = Row(y) + static_cast<size_t>(x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

Image Resample(const Image& source, int sx, int sy, int sw, int sh, int width, int height) {
  Image out = Image::Filled(width, height, {0, 0, 0, 0});
  if (out.Empty() || sw <= 0 || sh <= 0) return out;
  // The stride is that of the whole source, so the sub-rectangle is read in place and must lie
  // inside it. Channel 3 is given as alpha that is not premultiplied, so colours are weighted by
  // it and transparent pixels do not tint the edges.
  stbir_resize_uint8_generic(source.Row(sy) + static_cast<size_t>(sx) * 4, sw, sh, source.width * 4,
                             out.pixels.data(), width, height, width * 4, 4, 3, 0, STBIR_EDGE_CLAMP,
                             STBIR_FILTER_CATMULLROM, STBIR_COLORSPACE_LINEAR, nullptr);
  return out;
}

void Composite(Image& target, const Image& source, int x, int y, const Image* mask) {
  // With x = -10 and a source 50 wide, a wide enough target gets columns 0 to 39, read from source
  // column 10 on.
  const int left = std::max(0, x), top = std::max(0, y);
  const int right = std::min(target.width, x + source.width);
  const int bottom = std::min(target.height, y + source.height);
  for (int ty = top; ty < bottom; ++ty) {
    uint8_t* out = target.Row(ty);
    const uint8_t* in = source.Row(ty - y);
    const uint8_t* m = mask != nullptr ? mask->Row(ty) : nullptr;
    for (int tx = left; tx < right; ++tx) {
      const uint8_t* s = in + static_cast<size_t>(tx - x) * 4;
      // The mask is read at the target's position, not the source's; 255 leaves the source's alpha
      // as it is.
      const unsigned coverage = m != nullptr ? m[static_cast<size_t>(tx) * 4 + 3] : 255;
      Blend(out + static_cast<size_t>(tx) * 4, {s[0], s[1], s[2], s[3]}, coverage);
    }
  }
}

}  // namespace talmora::render
