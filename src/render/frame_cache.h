// Finished static frames on disk, so that a start shows its first frame by reading it instead of
// decoding and resampling the key art. A frame is filed under the launcher build that drew it
// (its build id: any change to the code or the pictures compiled in makes another) and its size,
// with a checksum; a file that is short, damaged or of another size is ignored and the frame is
// drawn anew. Frames of other builds are removed when one is stored. Pixels only: nothing read
// here decides anything but what the window shows until the next frame.
#pragma once

#include <optional>
#include <string>

#include "render/image.h"

namespace talmora::render {

class FrameCache {
 public:
  // `build` empty: nothing is read or stored.
  FrameCache(std::string directory, std::string build)
      : directory_(std::move(directory)), build_(std::move(build)) {}

  std::optional<Image> Load(int width, int height) const;
  // The frame of this build stored last, whatever its size: a start reads it while the window's
  // size is not known yet, and the window most often has the size it had then.
  std::optional<Image> LoadLatest() const;
  // Best effort: a frame that cannot be stored is drawn again next time.
  void Store(const Image& frame) const;

  std::string PathFor(int width, int height) const;

 private:
  std::string directory_;
  std::string build_;
};

}  // namespace talmora::render
