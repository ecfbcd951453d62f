// Our own decoder of lossy WebP pictures (a VP8 key frame in a RIFF container), the one the
// renderer uses on every platform.
#pragma once

#include <cstdint>
#include <span>

#include "base/error.h"
#include "render/image.h"
#include "render/vp8_decoder.h"

namespace talmora::render {

// The picture's Y, U and V planes. Errors: those of FindVp8Frame and vp8::DecodeKeyFrame.
Result<vp8::YuvImage> DecodeWebpYuv(std::span<const uint8_t> file);

// The picture as opaque RGBA (see yuv_to_rgba.h). Errors: those of DecodeWebpYuv.
Result<Image> DecodeLossyWebp(std::span<const uint8_t> file);

// The container and the frame's header only: the cheap check made at start-up. Errors: those
// of FindVp8Frame and vp8::ReadFrameTag.
Status CheckLossyWebp(std::span<const uint8_t> file);

}  // namespace talmora::render
