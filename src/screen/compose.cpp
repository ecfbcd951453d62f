#include "screen/compose.h"

#include <algorithm>

#include "ui/layout.h"

namespace talmora::screen {
namespace {

// Copies `part` into `frame` with its top-left corner at the rectangle's (clipped) corner.
void Place(render::Image& frame, const render::Image& part, const ui::PixelRect& r) {
  const auto left = static_cast<size_t>(std::max<int64_t>(r.left, 0));
  const int top = static_cast<int>(std::max<int64_t>(r.top, 0));
  for (int y = 0; y < part.height; ++y) {
    std::copy(part.Row(y), part.Row(y) + static_cast<size_t>(part.width) * 4,
              frame.Row(top + y) + left * 4);
  }
}

}  // namespace

render::Image Compose(Renderer& renderer, const FrameInput& input, const ui::View& view,
                      DetailsBox& details) {
  const auto [width, height, focus, hover, pressed, tick] = input;
  // The whole frame shows the hover state; focus and the pressed look are each control's own.
  render::Image frame = renderer.Draw(width, height, std::nullopt, hover, std::nullopt, tick, view);
  const ui::Layout layout = ui::layoutFor(width, height);
  // A control both focused and pressed is drawn once, with both.
  for (std::optional<ui::Button> control : {focus, pressed == focus ? std::nullopt : pressed}) {
    if (!control || !view.Visible(*control)) continue;
    const render::Image part =
        renderer.DrawControl(frame, width, height, *control, control == focus, control == hover,
                             control == pressed, view);
    Place(frame, part, layout.Buttons(view)[ui::Index(*control)]);
  }
  if (view.DetailsOpen)
    details.Draw(render::Canvas{&frame, layout, &renderer.faces()}, view.Diagnostics());
  return frame;
}

}  // namespace talmora::screen
