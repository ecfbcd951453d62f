/*
 * Chains the container parser, the VP8 decoder and the colour conversion, returning the first
 * failure. The check stops after the frame's tag, so a picture that passes it can still fail to
 * decode.
 */
#include "render/webp_decoder.h"

#include "render/vp8_frame_header.h"
#include "render/webp_container.h"
#include "render/yuv_to_rgba.h"

namespace talmora::render {

Result<vp8::YuvImage> DecodeWebpYuv(std::span<const uint8_t> file) {
  auto frame = FindVp8Frame(file);
  if (!frame) return Fail(frame.error());
  return vp8::DecodeKeyFrame(*frame);
}

Result<Image> DecodeLossyWebp(std::span<const uint8_t> file) {
  auto yuv = DecodeWebpYuv(file);
  if (!yuv) return Fail(yuv.error());
  Image image;
  image.width = yuv->width;
  image.height = yuv->height;
  // Sized before the conversion, which writes through a raw pointer; the cast makes the product
  // size_t.
  image.pixels.resize(static_cast<size_t>(image.width) * image.height * 4);
  YuvToRgba(*yuv, image.pixels.data(), image.width * 4);
  return image;
}

Status CheckLossyWebp(std::span<const uint8_t> file) {
  auto frame = FindVp8Frame(file);
  if (!frame) return Fail(frame.error());
  if (auto tag = vp8::ReadFrameTag(*frame); !tag) return Fail(Wrap("VP8: ", tag.error()));
  return {};
}

}  // namespace talmora::render
