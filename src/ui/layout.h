// The window is designed for 1200 × 780 design units; a Layout maps them onto any client area
// (uniformly scaled, centred along the longer axis). Every position the renderer and the window
// use is a design constant here or in the control table. Pure; safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "ui/control.h"
#include "ui/geometry.h"
#include "ui/view.h"

namespace talmora::ui {

// Regions of the design space besides the buttons.
inline constexpr DesignRect kEmblem{32, 27, 36, 36};
inline constexpr DesignRect kHeaderRule{32, 84, 1136, 1};
inline constexpr DesignRect kHeroPanel{32, 110, 720, 416};
inline constexpr DesignRect kStatusCard{776, 110, 392, 416};
inline constexpr DesignRect kDetailsBox{60, 201, 664, 288};
inline constexpr DesignRect kNewsStrip{32, 591, 1136, 119};
inline constexpr DesignRect kFooterRule{32, 739, 1136, 1};

// The design space on a client area: Scaling's Scale, OffsetX and OffsetY, and its rect.
struct Layout : Scaling {
  bool operator==(const Layout&) const = default;

  // Indexed by Index(button).
  std::array<PixelRect, kButtonCount> Buttons(const View& view) const;
  PixelRect Details() const { return rect(kDetailsBox); }
};

Layout layoutFor(int64_t width, int64_t height);

// Where each button is for `view` (indexed by Index(button)): the table's rectangles, except
// that the primary action takes the main slot of the status card.
std::array<DesignRect, kButtonCount> designButtons(const View& view);

// The first enabled button (in table order) under the pixel (x, y).
std::optional<Button> hitButton(const Layout& layout, int64_t x, int64_t y, const View& view);

// The next enabled button after `current` (none: before the first) in focus order, `direction`
// +1 or -1, wrapping; `current` itself when it is the only one; none when none is enabled.
std::optional<Button> nextFocus(std::optional<Button> current, int direction, const View& view);

}  // namespace talmora::ui
