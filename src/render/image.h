// RGBA images (8 bits per channel, not premultiplied, rows top to bottom) and what the renderer
// does with whole images: decoding the embedded PNG and WebP pictures, Catmull-Rom resampling,
// and source-over compositing. Not thread-safe per image.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "render/pixel_memory.h"

namespace talmora::render {

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Rgba&) const = default;
};

struct Image {
  int width = 0;
  int height = 0;
  PixelBytes pixels;  // width × height × 4

  static Image Filled(int width, int height, Rgba colour);
  bool Empty() const { return width <= 0 || height <= 0; }
  Rgba At(int x, int y) const;
  uint8_t* Row(int y) { return pixels.data() + static_cast<size_t>(y) * width * 4; }
  const uint8_t* Row(int y) const { return pixels.data() + static_cast<size_t>(y) * width * 4; }
};

// Source-over of `colour` on the pixel at `p` with `coverage` (0–255).
inline void Blend(uint8_t* p, Rgba colour, unsigned coverage) {
  const unsigned alpha = coverage * colour.a / 255;
  if (alpha == 0) return;
  if (alpha == 255) {  // most pixels of a box: inside it and opaque
    p[0] = colour.r;
    p[1] = colour.g;
    p[2] = colour.b;
    p[3] = 255;
    return;
  }
  const unsigned keep = 255 - alpha;
  p[0] = static_cast<uint8_t>((colour.r * alpha + p[0] * keep + 127) / 255);
  p[1] = static_cast<uint8_t>((colour.g * alpha + p[1] * keep + 127) / 255);
  p[2] = static_cast<uint8_t>((colour.b * alpha + p[2] * keep + 127) / 255);
  p[3] = static_cast<uint8_t>(alpha + (p[3] * keep + 127) / 255);
}

// Reads only the image's header: the cheap half of decoding, for a check at start-up.
Status CheckPngHeader(std::span<const uint8_t> bytes);
// Error: "decode WebP: invalid image" (the cause says why).
Status CheckWebpHeader(std::span<const uint8_t> bytes);

Result<Image> DecodePng(std::span<const uint8_t> bytes);
// A lossy WebP picture, with our own decoder (webp_decoder.h). Error: "decode WebP: invalid
// image" (the cause says why).
Result<Image> DecodeWebp(std::span<const uint8_t> bytes);
Result<std::vector<uint8_t>> EncodePng(const Image& image);

// `source` (or its sub-rectangle starting at sx, sy of sw × sh) scaled to width × height with
// Catmull-Rom cubic filtering.
Image Resample(const Image& source, int sx, int sy, int sw, int sh, int width, int height);

// Source-over of `source` onto `target` with its top-left at (x, y), clipped; `mask`, when given,
// is an image of the target's size whose alpha multiplies the source's.
void Composite(Image& target, const Image& source, int x, int y, const Image* mask = nullptr);

}  // namespace talmora::render
