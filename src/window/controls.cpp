#include "window/controls.h"

namespace talmora::window {

void Controls::MouseMoved(const ui::Layout& layout, int64_t x, int64_t y, const ui::View& view) {
  hover_ = ui::hitButton(layout, x, y, view);
}

void Controls::MouseDown(const ui::Layout& layout, int64_t x, int64_t y, const ui::View& view) {
  pressed_ = ui::hitButton(layout, x, y, view);
  if (pressed_ != kNone) focus_ = pressed_;  // as a push button takes the focus when pressed
}

int Controls::MouseUp(const ui::Layout& layout, int64_t x, int64_t y, const ui::View& view) {
  const int pressed = pressed_;
  pressed_ = kNone;
  if (pressed == kNone || ui::hitButton(layout, x, y, view) != pressed) return kNone;
  return pressed;
}

void Controls::MoveFocus(int direction, const ui::View& view) {
  const int next = ui::nextFocus(focus_, direction, view);
  if (next != kNone) focus_ = next;
}

int Controls::Activate(const ui::View& view) const {
  return focus_ != kNone && view.Enabled(focus_) ? focus_ : kNone;
}

int Controls::Escape(const ui::View& view) {
  return view.Enabled(ui::buttonCancel) ? ui::buttonCancel : kNone;
}

void Controls::Sync(const ui::View& view) {
  if (focus_ == kNone || !view.Enabled(focus_)) focus_ = ui::nextFocus(kNone, +1, view);
  if (pressed_ != kNone && !view.Enabled(pressed_)) pressed_ = kNone;
}

}  // namespace talmora::window
