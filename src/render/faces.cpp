#include "render/faces.h"

namespace talmora::render {

Result<std::unique_ptr<Faces>> Faces::New(std::span<const uint8_t> regular,
                                          std::span<const uint8_t> bold) {
  std::unique_ptr<Faces> faces(new Faces());
  auto library = FontLibrary::Create();
  if (!library) return Fail(library.error());
  faces->library_ = std::move(*library);
  faces->regular_ = regular;
  faces->bold_ = bold;
  for (auto font : {regular, bold}) {
    if (auto usable = CheckFont(*faces->library_, font); !usable) return Fail(usable.error());
  }
  return faces;
}

Faces::~Faces() { Close(); }

void Faces::Close() { faces_.clear(); }

Face& Faces::FaceFor(bool bold, double pixel_size) {
  int64_t key = static_cast<int64_t>(64 * pixel_size);
  if (bold) key = -key;
  auto found = faces_.find(key);
  if (found != faces_.end()) return *found->second;
  auto made = Face::Create(*library_, bold ? bold_ : regular_, pixel_size);
  // The fonts were checked when the faces were made; a size the rasterizer refuses is drawn at the
  // smallest size instead of failing a frame.
  if (!made) made = Face::Create(*library_, bold ? bold_ : regular_, 1);
  return *faces_.emplace(key, std::move(*made)).first->second;
}

}  // namespace talmora::render
