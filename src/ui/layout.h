// The window is designed for 1200 × 780 design units; a Layout maps them onto any client area
// (uniformly scaled, centred along the longer axis). Every position the renderer and the window
// use is a design constant here. Pure; safe from any thread.
#pragma once

#include <array>
#include <cstdint>

#include "base/geometry.h"
#include "ui/view.h"

namespace talmora::ui {

inline constexpr double kDesignWidth = 1200;
inline constexpr double kDesignHeight = 780;

using talmora::DesignRect;
using talmora::PixelRect;

// Regions of the design space besides the buttons.
inline constexpr DesignRect kEmblem{32, 27, 36, 36};
inline constexpr DesignRect kHeaderRule{32, 84, 1136, 1};
inline constexpr DesignRect kHeroPanel{32, 110, 720, 416};
inline constexpr DesignRect kStatusCard{776, 110, 392, 416};
inline constexpr DesignRect kDetailsBox{60, 201, 664, 288};
inline constexpr DesignRect kNewsStrip{32, 591, 1136, 119};
inline constexpr DesignRect kFooterRule{32, 739, 1136, 1};

// The order of keyboard focus (Tab) over the buttons.
inline constexpr std::array<int, buttonCount> kFocusOrder{
    buttonInstall, buttonPlay,       buttonRepair, buttonCancel,      buttonRetry,
    buttonDetails, buttonRestart,    buttonSettings, buttonProduction, buttonQA,
    buttonDevelopment, buttonCheck,  buttonOpenLog, buttonAllNews,    buttonArticle1,
    buttonArticle2};

// The design space on a client area: Scaling's Scale, OffsetX and OffsetY, and its rect.
struct Layout : Scaling {
  bool operator==(const Layout&) const = default;

  std::array<PixelRect, buttonCount> Buttons(const View& view) const;
  PixelRect Details() const { return rect(kDetailsBox); }
};

Layout layoutFor(int64_t width, int64_t height);

// Where each button is for `view`: the primary action takes the main slot of the status card.
std::array<DesignRect, buttonCount> designButtons(const View& view);

// The lowest enabled button under the pixel (x, y), or -1.
int hitButton(const Layout& layout, int64_t x, int64_t y, const View& view);

// The next enabled button after `current` (-1: none) in focus order, `direction` +1 or -1,
// wrapping; `current` itself when it is the only one; -1 when none is enabled.
int nextFocus(int current, int direction, const View& view);

}  // namespace talmora::ui
