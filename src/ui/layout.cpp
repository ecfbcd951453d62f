/*
 * Fits the design to a client area and finds the button under the pointer or next in focus.
 * designButtons starts from the control table and moves what the view rearranges; Layout::Buttons
 * scales the result to pixels, which hitButton then tests.
 */
#include "ui/layout.h"

#include <algorithm>
#include <cmath>

namespace talmora::ui {
namespace {

constexpr DesignRect kPrimarySlot{802, 386, 340, 54};
constexpr DesignRect kSecondaryRow{802, 448, 340, 36};
constexpr DesignRect kSecondaryRight{980, 448, 162, 36};

}  // namespace

Layout layoutFor(int64_t width, int64_t height) {
  Layout layout;
  // The smaller ratio lets the whole design fit, and the rest becomes equal margins: 1600 × 780
  // gives min(1.33, 1) = 1 and OffsetX (1600 - 1200) / 2 = 200.
  layout.Scale = std::min(static_cast<double>(width) / kDesignWidth,
                          static_cast<double>(height) / kDesignHeight);
  layout.OffsetX = (width - static_cast<int64_t>(kDesignWidth * layout.Scale)) / 2;
  layout.OffsetY = (height - static_cast<int64_t>(kDesignHeight * layout.Scale)) / 2;
  return layout;
}

std::array<DesignRect, kButtonCount> designButtons(const View& view) {
  std::array<DesignRect, kButtonCount> buttons;
  for (const Control& control : kControls) buttons[Index(control.id)] = control.rect;
  const Button primary = view.primary();
  // The table gives Play the main slot, so it steps down a row when another action is primary.
  if (primary != Button::kPlay) buttons[Index(Button::kPlay)] = kSecondaryRow;
  if (primary == Button::kRepair) buttons[Index(Button::kRepair)] = kPrimarySlot;
  // Leaves the left of the row to Retry, which ends at 802 + 158 = 960.
  if (view.Failed && !view.NeedsRepair) buttons[Index(Button::kDetails)] = kSecondaryRight;
  // Pause takes the left of the row under the primary action, Cancel the right.
  if (view.Visible(Button::kPause)) buttons[Index(Button::kCancel)] = kSecondaryRight;
  return buttons;
}

std::array<PixelRect, kButtonCount> Layout::Buttons(const View& view) const {
  std::array<PixelRect, kButtonCount> pixels;
  const auto design = designButtons(view);
  for (size_t i = 0; i < kButtonCount; ++i) pixels[i] = rect(design[i]);
  return pixels;
}

std::optional<Button> hitButton(const Layout& layout, int64_t x, int64_t y, const View& view) {
  const auto buttons = layout.Buttons(view);
  for (Button button : kButtons) {
    if (buttons[Index(button)].Contains(x, y) && view.Enabled(button)) return button;
  }
  return std::nullopt;
}

std::optional<Button> nextFocus(std::optional<Button> current, int direction, const View& view) {
  const int count = static_cast<int>(kButtonCount);
  const int position = current ? ControlOf(*current).focus_rank : -1;
  for (int k = 1; k <= count; ++k) {
    // Adding 2 * count keeps the dividend from going negative, where % would give a negative
    // index: the lowest is -1 - 23 + 46 = 22. Forward from rank 22 gives 69 % 23 = 0, and k =
    // count returns to the current button.
    const Button candidate =
        kFocusOrder[static_cast<size_t>((position + direction * k + 2 * count) % count)];
    if (view.Enabled(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace talmora::ui
