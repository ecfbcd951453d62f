// Our WebP decoder against libwebp, the reference the format's authors maintain: the key art
// and pictures libwebp's encoder makes at several sizes, qualities and loop-filter settings.
// The Y, U and V planes must be the same bytes, and so must the RGBA pixels: our colour
// conversion and chroma upsampling give libwebp's, so the renderer's frames do not change.
#include <webp/decode.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "branding/assets.h"
#include "render/image.h"
#include "render/vp8_frame_header.h"
#include "render/webp_decoder.h"

namespace talmora::render {
namespace {

// Fields are filled by position in the brace lists below, so their order matters. Encode copies
// all but the size into the WebPConfig member of the same name.
struct EncodeCase {
  int width, height;
  float quality;
  int filter_type;  // 0 simple, 1 normal
  // Ranges are libwebp's: strength 0 to 100, sharpness 0 to 7, segments 1 to 4. partitions is a
  // base-2 logarithm, so 3 asks for eight token partitions.
  int filter_strength, filter_sharpness, segments, partitions;
};

// A picture with something for every prediction mode to do: gradients, hard edges, noise.
std::vector<uint8_t> SourcePixels(int width, int height, unsigned seed) {
  // The standard fixes mt19937's sequence, and the plain % below avoids library-specific
  // distributions, so a seed gives the same picture everywhere.
  std::mt19937 random(seed);
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = rgb.data() + (static_cast<size_t>(y) * width + x) * 3;
      // Cells of 7 by 11 pixels; every third diagonal of cells is a stripe. In the top row x = 0
      // to 6 is striped, 7 to 20 is not, and 21 starts the next stripe.
      const bool stripe = ((x / 7) + (y / 11)) % 3 == 0;
      // 0 to 39, so 240 - noise stays within 201 to 240 and cannot wrap in the byte.
      const int noise = static_cast<int>(random() % 40);
      p[0] = static_cast<uint8_t>(stripe ? 240 - noise : (x * 255) / std::max(width, 1));
      // The ^ binds last: the vertical gradient is computed first, then noise / 4 (0 to 9)
      // disturbs only its low four bits.
      p[1] = static_cast<uint8_t>((y * 255) / std::max(height, 1) ^ (noise / 4));
      // The mask makes a sawtooth with hard edges: x + y = 84 and noise 3 give 255, noise 4 gives
      // 0.
      p[2] = static_cast<uint8_t>(((x + y) * 3 + noise) & 255);
    }
  }
  return rgb;
}

// Encodes the picture that belongs to the case's size and returns the file's bytes. A failed
// libwebp call fails the test but does not stop this function.
std::vector<uint8_t> Encode(const EncodeCase& c) {
  WebPConfig config;
  EXPECT_TRUE(WebPConfigInit(&config));
  config.quality = c.quality;
  config.filter_type = c.filter_type;
  config.filter_strength = c.filter_strength;
  config.filter_sharpness = c.filter_sharpness;
  config.segments = c.segments;
  config.partitions = c.partitions;
  // With autofilter on, the encoder would choose the strength itself and the case's
  // filter_strength would not be what is tested.
  config.autofilter = 0;
  WebPPicture picture;
  EXPECT_TRUE(WebPPictureInit(&picture));
  picture.width = c.width;
  picture.height = c.height;
  // The seed comes from the size alone, so a failing case can be reproduced by itself: 17 by 9
  // gives 536.
  const auto rgb = SourcePixels(c.width, c.height, static_cast<unsigned>(c.width * 31 + c.height));
  EXPECT_TRUE(WebPPictureImportRGB(&picture, rgb.data(), c.width * 3));
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  // WebPEncode hands its output to this callback piece by piece, so writer has to be attached
  // before the call and outlive it.
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  EXPECT_TRUE(WebPEncode(&config, &picture)) << picture.error_code;
  // Copied out first, because clearing the writer frees its memory.
  std::vector<uint8_t> out(writer.mem, writer.mem + writer.size);
  WebPMemoryWriterClear(&writer);
  WebPPictureFree(&picture);
  return out;
}

// Compares with libwebp; returns the largest difference of an RGBA channel.
int CompareWithLibwebp(std::span<const uint8_t> file) {
  int width = 0, height = 0, stride = 0, uv_stride = 0;
  uint8_t *u = nullptr, *v = nullptr;
  // u and v point into the same allocation as the returned Y plane, so freeing y releases all
  // three.
  uint8_t* y =
      WebPDecodeYUV(file.data(), file.size(), &width, &height, &u, &v, &stride, &uv_stride);
  EXPECT_NE(y, nullptr);
  // 256 is more than two bytes can differ, so a failed decode cannot pass for a match.
  if (y == nullptr) return 256;
  auto ours = DecodeWebpYuv(file);
  EXPECT_TRUE(ours.has_value()) << (ours ? "" : ours.error().message());
  if (!ours) {
    WebPFree(y);
    return 256;
  }
  EXPECT_EQ(ours->width, width);
  EXPECT_EQ(ours->height, height);
  int plane_mismatches = 0;
  for (int row = 0; row < height; ++row) {
    // Our rows are packed at width bytes while libwebp's are stride bytes apart, so planes are
    // compared row by row. Each differing row counts once.
    plane_mismatches += std::memcmp(ours->y.data() + static_cast<size_t>(row) * width,
                                    y + static_cast<size_t>(row) * stride, width) != 0;
  }
  // Chroma has half the size, rounded up: a 17 by 9 picture has 9 by 5 samples in U and in V.
  const int cw = (width + 1) / 2;
  for (int row = 0; row < (height + 1) / 2; ++row) {
    plane_mismatches += std::memcmp(ours->u.data() + static_cast<size_t>(row) * cw,
                                    u + static_cast<size_t>(row) * uv_stride, cw) != 0;
    plane_mismatches += std::memcmp(ours->v.data() + static_cast<size_t>(row) * cw,
                                    v + static_cast<size_t>(row) * uv_stride, cw) != 0;
  }
  EXPECT_EQ(plane_mismatches, 0) << "rows of Y, U or V differ from libwebp's";
  WebPFree(y);

  // A second decode, to RGBA this time, brings in chroma upsampling and colour conversion, which
  // the planes above do not exercise.
  uint8_t* rgba = WebPDecodeRGBA(file.data(), file.size(), &width, &height);
  auto image = DecodeLossyWebp(file);
  EXPECT_TRUE(image.has_value());
  int worst = 0;
  if (rgba != nullptr && image) {
    // One index serves both, as WebPDecodeRGBA leaves no padding between rows.
    for (size_t i = 0; i < image->pixels.size(); ++i) {
      worst = std::max(worst, std::abs(image->pixels[i] - rgba[i]));
    }
  }
  WebPFree(rgba);
  return worst;
}

TEST(WebpDecoderTest, TheKeyArtDecodesAsLibwebpDecodesIt) {
  // The result covers only RGBA; plane differences are reported by the expectations inside the
  // helper.
  EXPECT_EQ(CompareWithLibwebp(branding::KeyArtWebp()), 0);
}

TEST(WebpDecoderTest, EncodedPicturesDecodeAsLibwebpDecodesThem) {
  // Most sizes are not multiples of 16, so the last macroblocks are partly outside the picture.
  // Strength 0 leaves the loop filter off, and 48 by 16 has a single macroblock row for the four
  // partitions it asks for.
  const EncodeCase cases[] = {
      {1, 1, 75, 1, 50, 0, 1, 0},     {17, 9, 50, 1, 60, 0, 4, 0},   {33, 47, 90, 0, 40, 0, 4, 1},
      {64, 64, 100, 1, 0, 0, 1, 0},   {65, 31, 5, 1, 100, 7, 4, 2},  {255, 129, 30, 0, 80, 3, 2, 3},
      {301, 203, 70, 1, 70, 5, 4, 3}, {160, 90, 0, 1, 100, 0, 3, 1}, {129, 257, 95, 0, 20, 2, 4, 0},
      {48, 16, 60, 1, 30, 1, 1, 2},
  };
  for (const EncodeCase& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.width << "x" << c.height << " q" << c.quality << " filter " << c.filter_type
                 << "/" << c.filter_strength << "/" << c.filter_sharpness << " segments "
                 << c.segments << " partitions " << c.partitions);
    const auto file = Encode(c);
    EXPECT_EQ(CompareWithLibwebp(file), 0);
  }
}

// Every prefix of a small picture and a run of flipped bytes: each read is bounded, so each
// gives a picture or an error, never a crash (the sanitized tree checks the reads).
TEST(WebpDecoderTest, DamagedFilesGiveAPictureOrAnErrorNeverACrash) {
  const auto file = Encode({40, 24, 60, 1, 50, 2, 4, 2});
  int errors = 0;
  // Stops one byte short of the whole file, which would decode.
  for (size_t size = 0; size < file.size(); ++size) {
    errors += !DecodeLossyWebp(std::span(file).first(size)).has_value();
  }
  EXPECT_GT(errors, 0);
  std::mt19937 random(7);
  for (int i = 0; i < 300; ++i) {
    auto damaged = file;
    // Flips begin at byte 12, keeping the RIFF and WEBP marks intact so that the damage reaches
    // the chunk header and the picture data.
    for (int k = 0; k < 3; ++k)
      damaged[12 + random() % (damaged.size() - 12)] ^= 1 << (random() % 8);
    (void)DecodeLossyWebp(damaged);
  }
}

TEST(WebpDecoderTest, WhatTheDecoderDoesNotTakeIsRefusedByName) {
  // Wraps one chunk in a RIFF file with consistent sizes, so that each case is refused for its
  // payload. Five payload bytes give a chunk size of 5, one pad byte, 26 bytes in all and a RIFF
  // size of 18.
  auto riff = [](std::string_view first_chunk, std::vector<uint8_t> payload) {
    std::vector<uint8_t> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'};
    out.insert(out.end(), first_chunk.begin(), first_chunk.end());
    const auto size = static_cast<uint32_t>(payload.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(size >> (8 * i)));
    out.insert(out.end(), payload.begin(), payload.end());
    // RIFF chunks start at even offsets; the pad byte is left out of the chunk's size but counted
    // in the file's.
    if (payload.size() % 2 != 0) out.push_back(0);
    const auto riff_size = static_cast<uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(riff_size >> (8 * i));
    return out;
  };
  // A key frame's first ten bytes: tag (first partition of 0 bytes), start code, size.
  auto key_frame = [](int width, int height) {
    // Bit 0 of the tag is clear for a key frame; the last case below sets it. Width and height
    // follow with the low byte first.
    return std::vector<uint8_t>{0x10,
                                0,
                                0,
                                0x9d,
                                0x01,
                                0x2a,
                                static_cast<uint8_t>(width),
                                static_cast<uint8_t>(width >> 8),
                                static_cast<uint8_t>(height),
                                static_cast<uint8_t>(height >> 8)};
  };
  const struct {
    std::vector<uint8_t> file;
    const char* error;
  } cases[] = {
      {{'R', 'I', 'F', 'X'}, "WebP: not a RIFF WebP file"},
      {riff("VP8L", {0x2f, 0, 0, 0, 0}), "WebP: lossless pictures are not supported"},
      {riff("VP8X", {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0}), "WebP: animation is not supported"},
      {riff("VP8X", {0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0}), "WebP: alpha is not supported"},
      {riff("VP8X", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), "WebP: no picture"},
      {riff("VP8 ", key_frame(vp8::kMaxDimension + 1, 10)), "VP8: bad size"},
      {riff("VP8 ", key_frame(0, 10)), "VP8: bad size"},
      {riff("VP8 ", {1, 0, 0, 0x9d, 0x01, 0x2a, 1, 0, 1, 0}), "VP8: not a key frame"},
  };
  for (const auto& c : cases) {
    auto decoded = DecodeLossyWebp(c.file);
    // An assertion, because error() may be read only when there is no value.
    ASSERT_FALSE(decoded.has_value()) << c.error;
    EXPECT_EQ(decoded.error().message(), c.error);
  }
  auto truncated = riff("VP8 ", key_frame(64, 64));
  // The file shrinks from 30 to 26 bytes while its headers still promise a 10-byte chunk, of which
  // 6 bytes remain.
  truncated.resize(truncated.size() - 4);
  EXPECT_EQ(DecodeLossyWebp(truncated).error().message(), "WebP: truncated file");
}

}  // namespace
}  // namespace talmora::render
