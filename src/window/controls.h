// The sixteen controls' behaviour without a display: hover, the pressed look while the mouse
// button is held, a click on release over the same control, keyboard focus with Tab and
// Shift+Tab in focus order, Space and Enter clicking the focused control once, and Escape
// clicking Cancel when it is enabled. Every decision reads the View it is given; the window
// forwards events here and sends the resulting clicks to the controller.
#pragma once

#include <cstdint>

#include "ui/layout.h"
#include "ui/view.h"

namespace talmora::window {

class Controls {
 public:
  // -1 when there is nothing to click.
  static constexpr int kNone = -1;

  void MouseMoved(const ui::Layout& layout, int64_t x, int64_t y, const ui::View& view);
  void MouseLeft() { hover_ = kNone; }
  void MouseDown(const ui::Layout& layout, int64_t x, int64_t y, const ui::View& view);
  // The control clicked: the one pressed, when the button is released over it and it is still
  // enabled.
  int MouseUp(const ui::Layout& layout, int64_t x, int64_t y, const ui::View& view);

  // Tab (+1) and Shift+Tab (-1).
  void MoveFocus(int direction, const ui::View& view);
  // Space or Enter: the focused control, when enabled.
  int Activate(const ui::View& view) const;
  // Escape: Cancel, when enabled.
  static int Escape(const ui::View& view);
  // After the view changed: a focused control that became disabled or hidden hands the focus
  // to the first enabled control in focus order; at the start, the first one takes it.
  void Sync(const ui::View& view);

  int hover() const { return hover_; }
  int focus() const { return focus_; }
  int pressed() const { return pressed_; }

 private:
  int hover_ = kNone;
  int focus_ = kNone;
  int pressed_ = kNone;
};

}  // namespace talmora::window
