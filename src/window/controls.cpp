/*
 * Turns pointer and key input into clicks, keeping hover, press and focus as three separate
 * optional buttons. Sync has to follow a change of view, so that focus and press do not stay on a
 * disabled button.
 */
#include "window/controls.h"

namespace talmora::window {

using ui::Button;

void Controls::MouseMoved(const ui::Layout& layout, int64_t x, int64_t y, const ui::View& view) {
  hover_ = ui::hitButton(layout, x, y, view);
}

void Controls::MouseDown(const ui::Layout& layout, int64_t x, int64_t y, const ui::View& view) {
  pressed_ = ui::hitButton(layout, x, y, view);
  if (pressed_) focus_ = pressed_;  // as a push button takes the focus when pressed
}

std::optional<Button> Controls::MouseUp(const ui::Layout& layout, int64_t x, int64_t y,
                                        const ui::View& view) {
  const std::optional<Button> pressed = pressed_;
  // Cleared before the hit test, so a release anywhere ends the press; pressing one button and
  // releasing over another clicks neither.
  pressed_.reset();
  if (!pressed || ui::hitButton(layout, x, y, view) != pressed) return std::nullopt;
  return pressed;
}

void Controls::MoveFocus(int direction, const ui::View& view) {
  if (auto next = ui::nextFocus(focus_, direction, view)) focus_ = next;
}

std::optional<Button> Controls::Activate(const ui::View& view) const {
  return focus_ && view.Enabled(*focus_) ? focus_ : std::nullopt;
}

std::optional<Button> Controls::Escape(const ui::View& view) {
  if (view.Enabled(Button::kCancel)) return Button::kCancel;
  return std::nullopt;
}

void Controls::Sync(const ui::View& view) {
  if (!focus_ || !view.Enabled(*focus_)) focus_ = ui::nextFocus(std::nullopt, +1, view);
  // Otherwise a button disabled and enabled again during one press would still be clicked on
  // release.
  if (pressed_ && !view.Enabled(*pressed_)) pressed_.reset();
}

}  // namespace talmora::window
