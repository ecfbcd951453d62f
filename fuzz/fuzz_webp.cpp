// Our WebP decoder (container, VP8 key frame, colour conversion) on hostile files.
#include <cstddef>
#include <cstdint>
#include <span>

#include "render/vp8_frame_header.h"
#include "render/webp_decoder.h"

using namespace talmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> file(data, size);
  const bool header_ok = render::CheckLossyWebp(file).has_value();
  auto image = render::DecodeLossyWebp(file);
  if (!image) return 0;
  // A picture comes only from a file whose header passed, within the size cap, whole.
  if (!header_ok || image->width <= 0 || image->height <= 0 ||
      image->width > render::vp8::kMaxDimension || image->height > render::vp8::kMaxDimension ||
      image->pixels.size() != static_cast<size_t>(image->width) * image->height * 4) {
    __builtin_trap();
  }
  return 0;
}
