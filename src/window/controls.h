// The sixteen controls' behaviour without a display: hover, the pressed look while the mouse
// button is held, a click on release over the same control, keyboard focus with Tab and
// Shift+Tab in focus order, Space and Enter clicking the focused control once, and Escape
// clicking Cancel when it is enabled. Every decision reads the View it is given; the window
// forwards events here and sends the resulting clicks to the controller.
#pragma once

#include <cstdint>
#include <optional>

#include "ui/control.h"
#include "ui/layout.h"
#include "ui/view.h"

namespace talmora::window {

class Controls {
 public:
  void MouseMoved(const ui::Layout& layout, int64_t x, int64_t y, const ui::View& view);
  void MouseLeft() { hover_.reset(); }
  void MouseDown(const ui::Layout& layout, int64_t x, int64_t y, const ui::View& view);
  // The control clicked: the one pressed, when the button is released over it and it is still
  // enabled.
  std::optional<ui::Button> MouseUp(const ui::Layout& layout, int64_t x, int64_t y,
                                    const ui::View& view);

  // Tab (+1) and Shift+Tab (-1).
  void MoveFocus(int direction, const ui::View& view);
  // Space or Enter: the focused control, when enabled.
  std::optional<ui::Button> Activate(const ui::View& view) const;
  // Escape: Cancel, when enabled.
  static std::optional<ui::Button> Escape(const ui::View& view);
  // After the view changed: a focused control that became disabled or hidden hands the focus
  // to the first enabled control in focus order; at the start, the first one takes it.
  void Sync(const ui::View& view);

  std::optional<ui::Button> hover() const { return hover_; }
  std::optional<ui::Button> focus() const { return focus_; }
  std::optional<ui::Button> pressed() const { return pressed_; }

 private:
  std::optional<ui::Button> hover_;
  std::optional<ui::Button> focus_;
  std::optional<ui::Button> pressed_;
};

}  // namespace talmora::window
