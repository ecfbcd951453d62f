// The faces of a font family's two weights, made on first use for each pixel size and kept until
// they are dropped all at once (a drawing at another scale needs other sizes). Used by one
// thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>

#include "base/error.h"
#include "render/font.h"

namespace talmora::render {

class Faces {
 public:
  // Both fonts are checked here; they must outlive the faces.
  static Result<std::unique_ptr<Faces>> New(std::span<const uint8_t> regular,
                                            std::span<const uint8_t> bold);
  ~Faces();

  // Sizes are told apart to 1/64 pixel.
  Face& FaceFor(bool bold, double pixel_size);
  // Drops every face.
  void Close();

 private:
  Faces() = default;

  std::unique_ptr<FontLibrary> library_;
  std::span<const uint8_t> regular_;
  std::span<const uint8_t> bold_;
  std::map<int64_t, std::unique_ptr<Face>> faces_;
};

}  // namespace talmora::render
