// The launcher's screen drawn in software: the whole window for a View as an RGBA image, in
// immediate mode (nothing of one frame is kept for the next but the static frame). The static
// frame is made once per client size; every frame is a copy of it with the view's parts drawn
// on top: the environment pill, a panel over the key art, the status card, the news strip, the
// sixteen buttons and the footer. Faces are cached per weight and pixel size and dropped when
// the scale changes. Used by one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

#include "base/error.h"
#include "render/canvas.h"
#include "render/faces.h"
#include "render/frame_cache.h"
#include "render/image.h"
#include "ui/control.h"
#include "ui/layout.h"
#include "ui/view.h"

namespace talmora::screen {

class Renderer {
 public:
  // Parses the embedded fonts and the headers of the emblem and the key art; the first failure
  // is returned. The pictures themselves are decoded when a static frame is first drawn rather
  // than read from the frame cache.
  static Result<std::unique_ptr<Renderer>> New();

  // The first static frame is read from `cache` when it holds one of that size; otherwise it is
  // drawn, and SaveFirstFrame (called once it is on screen) stores it for the next start.
  void UseFrameCache(render::FrameCache cache) { first_frame_cache_ = std::move(cache); }
  // Starts gathering, on a thread of its own, what the first frame needs before the window's
  // size is known, for the caller to start the display meanwhile: the frame this build stored
  // last (the window most often has its size again) with a spare frame of its size to draw the
  // first frame on, or, when none is stored, the key art decoded; the emblem in either case.
  // The first touch of their megabytes of fresh memory costs about as much as the work itself.
  // The thread reads no environment variable, so the caller may set some meanwhile (SDL's
  // hints). Call once, after UseFrameCache; icon(), staticFrame, Draw and SaveFirstFrame wait
  // for it.
  void PrepareFirstFrame();
  void SaveFirstFrame();
  ~Renderer();

  // The emblem as decoded (empty when its body does not decode): also the window's icon.
  const render::Image& icon();

  // Drops every cached face.
  void Close();
  render::Faces& faces() { return *faces_; }
  render::Face& FaceFor(bool bold, double pixel_size) { return faces_->FaceFor(bold, pixel_size); }

  const render::Image& staticFrame(int width, int height, const ui::Layout& layout);
  render::Image Draw(int width, int height, std::optional<ui::Button> focus,
                     std::optional<ui::Button> hover, std::optional<ui::Button> pressed,
                     int64_t tick, const ui::View& view);
  // The pixels of `button` (its rectangle of the layout) from `frame`, with the focus ring or
  // pressed look drawn when asked.
  render::Image DrawControl(const render::Image& frame, int width, int height, ui::Button button,
                            bool focused, bool hovered, bool pressed, const ui::View& view);

 private:
  Renderer() = default;

  // Decoded on first use; a picture whose body fails to decode after a sound header is drawn
  // as nothing.
  const render::Image& art();
  // Joins PrepareFirstFrame's thread; from then on its results are this thread's.
  void FinishPreparing();

  std::unique_ptr<render::Faces> faces_;
  std::optional<render::Image> icon_;
  std::optional<render::Image> art_;
  std::optional<render::Image> base_;
  // An image of base_'s size whose memory was touched beside other work: the next frame is
  // drawn on it (base_ copied in) rather than on fresh memory.
  std::optional<render::Image> spare_frame_;
  std::optional<render::FrameCache> first_frame_cache_;
  // Read from the cache while preparing, before the window's size was known; with a spare frame
  // of its size.
  std::optional<render::Image> latest_frame_;
  std::optional<render::Image> latest_frame_spare_;
  // Writes icon_, art_ and the two above until FinishPreparing joins it.
  std::jthread preparing_;
  double scale_ = 0;
};

}  // namespace talmora::screen
