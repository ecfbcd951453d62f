#include "render/webp_container.h"

#include <cstring>

namespace talmora::render {

namespace {

uint32_t Le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint32_t Le24(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16); }
bool IsTag(const uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

constexpr uint8_t kAnimationFlag = 0x02;
constexpr uint8_t kAlphaFlag = 0x10;

// The frame's own size, from its key-frame header (bytes 6–9).
bool KeyFrameSize(std::span<const uint8_t> frame, uint32_t& width, uint32_t& height) {
  if (frame.size() < 10) return false;
  width = (frame[6] | (frame[7] << 8)) & 0x3fff;
  height = (frame[8] | (frame[9] << 8)) & 0x3fff;
  return true;
}

}  // namespace

Result<std::span<const uint8_t>> FindVp8Frame(std::span<const uint8_t> file) {
  if (file.size() < 12 || !IsTag(file.data(), "RIFF") || !IsTag(file.data() + 8, "WEBP")) {
    return Fail("WebP: not a RIFF WebP file");
  }
  const uint32_t riff_size = Le32(file.data() + 4);
  if (riff_size < 4 || riff_size > file.size() - 8) return Fail("WebP: truncated file");
  // Bytes after the RIFF chunk are not the picture's; the chunks are read within it only.
  std::span<const uint8_t> chunks = file.subspan(12, riff_size - 4);
  bool extended = false;
  uint32_t canvas_width = 0, canvas_height = 0;
  bool first = true;
  while (!chunks.empty()) {
    if (chunks.size() < 8) return Fail("WebP: truncated file");
    const uint8_t* tag = chunks.data();
    const uint32_t size = Le32(chunks.data() + 4);
    if (size > chunks.size() - 8) return Fail("WebP: truncated file");
    const std::span<const uint8_t> payload = chunks.subspan(8, size);
    // Chunks are padded to an even size; a missing pad byte at the very end is forgiven.
    chunks =
        chunks.subspan(std::min<size_t>(chunks.size(), 8 + static_cast<size_t>(size) + (size & 1)));
    if (IsTag(tag, "VP8 ")) {
      if (extended) {
        uint32_t width = 0, height = 0;
        if (KeyFrameSize(payload, width, height) &&
            (width != canvas_width || height != canvas_height)) {
          return Fail("WebP: canvas and picture sizes differ");
        }
      }
      return payload;
    }
    if (IsTag(tag, "VP8L")) return Fail("WebP: lossless pictures are not supported");
    if (IsTag(tag, "ALPH")) return Fail("WebP: alpha is not supported");
    if (IsTag(tag, "ANIM") || IsTag(tag, "ANMF")) return Fail("WebP: animation is not supported");
    if (first && IsTag(tag, "VP8X")) {
      if (size < 10) return Fail("WebP: truncated file");
      if ((payload[0] & kAnimationFlag) != 0) return Fail("WebP: animation is not supported");
      if ((payload[0] & kAlphaFlag) != 0) return Fail("WebP: alpha is not supported");
      extended = true;
      canvas_width = Le24(payload.data() + 4) + 1;
      canvas_height = Le24(payload.data() + 7) + 1;
    } else if (first) {
      return Fail("WebP: no picture");
    }
    // Anything else (colour profile, EXIF, XMP, unknown chunks) does not change the pixels.
    first = false;
  }
  return Fail("WebP: no picture");
}

}  // namespace talmora::render
