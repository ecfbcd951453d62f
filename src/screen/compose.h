// One frame of the launcher window, composed the same way for the window on screen and for
// talmora-frame: the renderer's frame for the view with the hover state, the focused and the
// pressed control drawn over it one by one, and the details box over the details panel while it
// is open. A frame is pixels only; drawing never fails. Used by one thread.
#pragma once

#include <cstdint>
#include <optional>

#include "render/image.h"
#include "screen/details_box.h"
#include "screen/renderer.h"
#include "ui/control.h"
#include "ui/view.h"

namespace talmora::screen {

// What a frame shows besides the view: the client size, the controls' pointer and keyboard
// states and the animation tick.
struct FrameInput {
  int width = 0, height = 0;
  std::optional<ui::Button> focus, hover, pressed;
  int64_t tick = 0;
  bool operator==(const FrameInput&) const = default;
};

// `details` keeps its scroll position: the first line shown, clamped to what this frame holds.
render::Image Compose(Renderer& renderer, const FrameInput& input, const ui::View& view,
                      DetailsBox& details);

}  // namespace talmora::screen
