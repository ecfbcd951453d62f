// The software renderer: draws the whole launcher window for a View into an RGBA image. The
// static frame (background, emblem, wordmark, shaded key art, taglines, rules) is made once per
// client size; every frame is a copy of it with the view's parts drawn on top. Faces are cached
// per weight and pixel size and dropped when the scale changes. Used by one thread.
#pragma once

#include <memory>
#include <optional>

#include "base/error.h"
#include "render/canvas.h"
#include "render/faces.h"
#include "render/font.h"
#include "render/frame_cache.h"
#include "render/image.h"
#include "ui/layout.h"
#include "ui/view.h"

namespace talmora::render {

class Renderer {
 public:
  // Parses the embedded fonts and the headers of the emblem and the key art; the first failure
  // is returned. The pictures themselves are decoded when a static frame is first drawn rather
  // than read from the frame cache.
  static Result<std::unique_ptr<Renderer>> New();

  // The first static frame is read from `cache` when it holds one of that size; otherwise it is
  // drawn, and SaveFirstFrame (called once it is on screen) stores it for the next start.
  void UseFrameCache(FrameCache cache) { first_frame_cache_ = std::move(cache); }
  void SaveFirstFrame();
  ~Renderer();

  // Drops every cached face.
  void Close();
  Face& face(bool bold, double pixel_size) { return faces_->face(bold, pixel_size); }
  Faces& faces() { return *faces_; }

  const Image& staticFrame(int width, int height, const ui::Layout& layout);
  Image Draw(int width, int height, std::optional<ui::Button> focus,
             std::optional<ui::Button> hover, std::optional<ui::Button> pressed, int64_t tick,
             const ui::View& view);
  // The pixels of `button` (its rectangle of the layout) from `frame`, with the focus ring or
  // pressed look drawn when asked.
  Image DrawControl(const Image& frame, int width, int height, ui::Button button, bool focused,
                    bool hovered, bool pressed, const ui::View& view);

  void settings(const Canvas& canvas, const ui::View& view);
  void button(const Canvas& canvas, ui::Button index, bool focused, bool hovered, bool pressed,
              const ui::View& view);

 private:
  Renderer() = default;

  std::unique_ptr<Faces> faces_;
  // Decoded on first use; a picture whose body fails to decode after a sound header is drawn
  // as nothing.
  const Image& icon();
  const Image& art();

  std::optional<Image> icon_;
  std::optional<Image> art_;
  std::optional<Image> base_;
  std::optional<FrameCache> first_frame_cache_;
  double scale_ = 0;
};

}  // namespace talmora::render
