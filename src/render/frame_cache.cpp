#include "render/frame_cache.h"

#include <fmt/format.h>
#include <zlib.h>

#include <cstring>
#include <span>
#include <string_view>

#include "base/hex.h"
#include "base/path.h"
#include "base/random.h"
#include "platform/directory.h"
#include "platform/file_io.h"
#include "platform/files.h"

namespace talmora::render {
namespace {

constexpr char kMagic[8] = {'T', 'A', 'L', 'F', 'R', 'M', '0', '1'};
// Magic, width, height, checksum of the pixels: 8 + 3 × 4 bytes.
constexpr size_t kHeaderSize = 20;
// Frames beyond this (a window grown past 4K) are drawn each time rather than kept.
constexpr int64_t kMaxPixelBytes = int64_t{64} << 20;

uint32_t Checksum(std::span<const uint8_t> pixels) {
  uLong sum = crc32(0L, Z_NULL, 0);
  size_t at = 0;
  while (at < pixels.size()) {  // zlib counts in unsigned int
    const auto step = static_cast<uInt>(std::min<size_t>(pixels.size() - at, 1u << 30));
    sum = crc32(sum, pixels.data() + at, step);
    at += step;
  }
  return static_cast<uint32_t>(sum);
}

void PutU32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

uint32_t GetU32(std::string_view in, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i)
    value = (value << 8) | static_cast<uint8_t>(in[at + static_cast<size_t>(i)]);
  return value;
}

struct FrameSize {
  int width, height;
};

// "WIDTHxHEIGHT" as PathFor writes it: decimal digits without a sign or leading zero.
std::optional<FrameSize> ParseSize(std::string_view text) {
  const size_t x = text.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  int parts[2] = {0, 0};
  const std::string_view texts[2] = {text.substr(0, x), text.substr(x + 1)};
  for (int i = 0; i < 2; ++i) {
    const std::string_view digits = texts[i];
    if (digits.empty() || digits.size() > 5 || digits[0] == '0') return std::nullopt;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      parts[i] = parts[i] * 10 + (c - '0');
    }
  }
  return FrameSize{parts[0], parts[1]};
}

}  // namespace

std::string FrameCache::PathFor(int width, int height) const {
  return path::Join(directory_, fmt::format("frame-{}-{}x{}.rgba", build_, width, height));
}

std::optional<Image> FrameCache::Load(int width, int height) const {
  if (build_.empty() || width <= 0 || height <= 0) return std::nullopt;
  const int64_t pixel_bytes = int64_t{width} * height * 4;
  if (pixel_bytes > kMaxPixelBytes) return std::nullopt;
  const std::string path = PathFor(width, height);
  auto file = platform::OpenFile(
      path, platform::Open::kRead | platform::Open::kNoFollow | platform::Open::kNoWait);
  if (!file) return std::nullopt;
  auto info = platform::Stat(file->get(), path);
  if (!info || !info->regular || info->size != static_cast<int64_t>(kHeaderSize) + pixel_bytes)
    return std::nullopt;
  std::string header(kHeaderSize, '\0');
  Image frame;
  frame.width = width;
  frame.height = height;
  frame.pixels.resize(static_cast<size_t>(pixel_bytes));
  // Straight into the frame: a buffer between would be megabytes of fresh memory to touch.
  auto read = platform::ReadInto(
      file->get(), 0, std::span(reinterpret_cast<uint8_t*>(header.data()), header.size()), path);
  if (read) read = platform::ReadInto(file->get(), kHeaderSize, frame.pixels, path);
  if (!read || std::memcmp(header.data(), kMagic, sizeof kMagic) != 0 ||
      GetU32(header, 8) != static_cast<uint32_t>(width) ||
      GetU32(header, 12) != static_cast<uint32_t>(height) ||
      GetU32(header, 16) != Checksum(frame.pixels)) {
    return std::nullopt;
  }
  return frame;
}

std::optional<Image> FrameCache::LoadLatest() const {
  if (build_.empty()) return std::nullopt;
  auto directory = platform::Directory::Open(directory_);
  if (!directory) return std::nullopt;
  auto entries = directory->List();
  if (!entries) return std::nullopt;
  const std::string ours = "frame-" + build_ + "-";
  std::optional<FrameSize> latest;
  int64_t latest_time = 0;
  for (const platform::Directory::Entry& entry : *entries) {
    const std::string_view name = entry.name;
    if (entry.kind != platform::Directory::Kind::kFile || !name.starts_with(ours) ||
        !name.ends_with(".rgba")) {
      continue;
    }
    const auto size = ParseSize(name.substr(ours.size(), name.size() - ours.size() - 5));
    if (size && (!latest || entry.modified_ns > latest_time)) {
      latest = size;
      latest_time = entry.modified_ns;
    }
  }
  if (!latest) return std::nullopt;
  return Load(latest->width, latest->height);
}

void FrameCache::Store(const Image& frame) const {
  if (build_.empty() || frame.Empty()) return;
  if (static_cast<int64_t>(frame.pixels.size()) > kMaxPixelBytes) return;
  if (!platform::MakeDirs(directory_, 0700)) return;
  // Everything below goes through this handle: a link in the folder's place is not followed,
  // so no frame is written, and no file removed, anywhere else.
  auto directory = platform::Directory::Open(directory_);
  if (!directory) return;
  std::string data(kMagic, sizeof kMagic);
  PutU32(data, static_cast<uint32_t>(frame.width));
  PutU32(data, static_cast<uint32_t>(frame.height));
  PutU32(data, Checksum(frame.pixels));
  data.append(reinterpret_cast<const char*>(frame.pixels.data()), frame.pixels.size());
  // Not made durable: a frame lost or torn by a crash fails its checksum and is drawn again,
  // and a flush here would hold up the window on a slow disk.
  auto suffix = RandomBytes(8);
  if (!suffix) return;
  const std::string temporary = ".frame-" + HexEncode(*suffix);
  const std::string name = path::Base(PathFor(frame.width, frame.height));
  if (!directory->WriteNew(temporary, data, 0600)) return;
  if (!directory->Rename(temporary, name)) {
    (void)directory->Remove(temporary);
    return;
  }
  // Frames of earlier builds are never read again, nor what a store cut short left behind.
  auto entries = directory->List();
  if (!entries) return;
  const std::string ours = "frame-" + build_ + "-";
  for (const platform::Directory::Entry& entry : *entries) {
    const std::string& other = entry.name;
    const bool stale_frame =
        other.starts_with("frame-") && other.ends_with(".rgba") && !other.starts_with(ours);
    if (stale_frame || (other.starts_with(".frame-") && other != temporary)) {
      (void)directory->Remove(other);
    }
  }
}

}  // namespace talmora::render
