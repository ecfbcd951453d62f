#include "render/frame_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>

#include "base/hex.h"
#include "base/path.h"
#include "base/random.h"
#include "platform/file_io.h"
#include "platform/files.h"
#include "platform/unique_fd.h"

namespace talmora::render {
namespace {

constexpr char kMagic[8] = {'T', 'A', 'L', 'F', 'R', 'M', '0', '1'};
// Magic, width, height, checksum of the pixels: 8 + 3 × 4 bytes.
constexpr size_t kHeaderSize = 20;
// Frames beyond this (a window grown past 4K) are drawn each time rather than kept.
constexpr int64_t kMaxPixelBytes = int64_t{64} << 20;

uint32_t Checksum(const std::vector<uint8_t>& pixels) {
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

}  // namespace

std::string FrameCache::PathFor(int width, int height) const {
  return path::Join(directory_, fmt::format("frame-{}-{}x{}.rgba", build_, width, height));
}

std::optional<Image> FrameCache::Load(int width, int height) const {
  if (build_.empty() || width <= 0 || height <= 0) return std::nullopt;
  const int64_t pixel_bytes = int64_t{width} * height * 4;
  if (pixel_bytes > kMaxPixelBytes) return std::nullopt;
  const std::string path = PathFor(width, height);
  auto file = platform::OpenFile(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (!file) return std::nullopt;
  auto info = platform::Stat(file->get(), path);
  if (!info || !info->regular || info->size != static_cast<int64_t>(kHeaderSize) + pixel_bytes)
    return std::nullopt;
  std::string header;
  Image frame;
  frame.width = width;
  frame.height = height;
  frame.pixels.resize(static_cast<size_t>(pixel_bytes));
  size_t filled = 0;
  auto header_read =
      platform::ReadAt(file->get(), 0, kHeaderSize, path, [&](std::string_view chunk) -> Status {
        header.append(chunk);
        return {};
      });
  auto pixels_read =
      header_read ? platform::ReadAt(
                        file->get(), kHeaderSize, pixel_bytes, path,
                        [&](std::string_view chunk) -> Status {
                          const size_t count = std::min(chunk.size(), frame.pixels.size() - filled);
                          std::memcpy(frame.pixels.data() + filled, chunk.data(), count);
                          filled += count;
                          return {};
                        })
                  : header_read;
  if (!pixels_read || filled != frame.pixels.size() || header.size() != kHeaderSize ||
      std::memcmp(header.data(), kMagic, sizeof kMagic) != 0 ||
      GetU32(header, 8) != static_cast<uint32_t>(width) ||
      GetU32(header, 12) != static_cast<uint32_t>(height) ||
      GetU32(header, 16) != Checksum(frame.pixels)) {
    return std::nullopt;
  }
  return frame;
}

void FrameCache::Store(const Image& frame) const {
  if (build_.empty() || frame.Empty()) return;
  if (static_cast<int64_t>(frame.pixels.size()) > kMaxPixelBytes) return;
  if (!platform::MakeDirs(directory_, 0700)) return;
  // Everything below goes through this handle: a link in the folder's place is not followed,
  // so no frame is written, and no file removed, anywhere else.
  auto directory = platform::OpenFile(directory_, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (!directory) return;
  const int dir = directory->get();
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
  {
    platform::UniqueFd out(::openat(dir, temporary.c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0) return;
    if (!platform::WriteAll(out.get(), data, temporary) ||
        ::renameat(dir, temporary.c_str(), dir, name.c_str()) != 0) {
      ::unlinkat(dir, temporary.c_str(), 0);
      return;
    }
  }
  // Frames of earlier builds are never read again, nor what a store cut short left behind.
  DIR* listing = ::fdopendir(::dup(dir));
  if (listing == nullptr) return;
  const std::string ours = "frame-" + build_ + "-";
  while (const dirent* entry = ::readdir(listing)) {
    const std::string other = entry->d_name;
    const bool stale_frame =
        other.starts_with("frame-") && other.ends_with(".rgba") && !other.starts_with(ours);
    if (stale_frame || (other.starts_with(".frame-") && other != temporary)) {
      ::unlinkat(dir, other.c_str(), 0);
    }
  }
  ::closedir(listing);
}

}  // namespace talmora::render
