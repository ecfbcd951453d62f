#include "ui/layout.h"

#include <algorithm>
#include <cmath>

namespace talmora::ui {
namespace {

constexpr std::array<DesignRect, buttonCount> kBaseButtons{{
    {802, 386, 340, 54},   // buttonInstall
    {802, 386, 340, 54},   // buttonPlay
    {60, 317, 200, 42},    // buttonRepair
    {280, 317, 200, 42},   // buttonCheck
    {802, 448, 340, 36},   // buttonCancel
    {1064, 548, 104, 36},  // buttonAllNews
    {32, 591, 556, 119},   // buttonArticle1
    {612, 591, 556, 119},  // buttonArticle2
    {570, 28, 190, 34},    // buttonRestart
    {1049, 28, 119, 34},   // buttonSettings
    {60, 235, 200, 42},    // buttonProduction
    {280, 235, 200, 42},   // buttonQA
    {500, 235, 224, 42},   // buttonDevelopment
    {802, 448, 340, 36},   // buttonDetails
    {802, 448, 158, 36},   // buttonRetry
    {500, 317, 224, 42},   // buttonOpenLog
}};
constexpr DesignRect kPrimarySlot{802, 386, 340, 54};
constexpr DesignRect kSecondaryRow{802, 448, 340, 36};
constexpr DesignRect kSecondaryRight{980, 448, 162, 36};

}  // namespace

Layout layoutFor(int64_t width, int64_t height) {
  Layout layout;
  layout.Scale = std::min(static_cast<double>(width) / kDesignWidth,
                          static_cast<double>(height) / kDesignHeight);
  layout.OffsetX = (width - static_cast<int64_t>(kDesignWidth * layout.Scale)) / 2;
  layout.OffsetY = (height - static_cast<int64_t>(kDesignHeight * layout.Scale)) / 2;
  return layout;
}

std::array<DesignRect, buttonCount> designButtons(const View& view) {
  auto buttons = kBaseButtons;
  const int primary = view.primary();
  if (primary != buttonPlay) buttons[buttonPlay] = kSecondaryRow;
  if (primary == buttonRepair) buttons[buttonRepair] = kPrimarySlot;
  if (view.Failed && !view.NeedsRepair) buttons[buttonDetails] = kSecondaryRight;
  return buttons;
}

std::array<PixelRect, buttonCount> Layout::Buttons(const View& view) const {
  std::array<PixelRect, buttonCount> pixels;
  const auto design = designButtons(view);
  for (int i = 0; i < buttonCount; ++i) pixels[static_cast<size_t>(i)] = rect(design[static_cast<size_t>(i)]);
  return pixels;
}

int hitButton(const Layout& layout, int64_t x, int64_t y, const View& view) {
  const auto buttons = layout.Buttons(view);
  for (int i = 0; i < buttonCount; ++i) {
    if (buttons[static_cast<size_t>(i)].Contains(x, y) && view.Enabled(i)) return i;
  }
  return -1;
}

int nextFocus(int current, int direction, const View& view) {
  const auto found = std::find(kFocusOrder.begin(), kFocusOrder.end(), current);
  const int position = found == kFocusOrder.end() ? -1 : static_cast<int>(found - kFocusOrder.begin());
  for (int k = 1; k <= buttonCount; ++k) {
    const int candidate = kFocusOrder[static_cast<size_t>((position + direction * k + 32) % 16)];
    if (view.Enabled(candidate)) return candidate;
  }
  return -1;
}

}  // namespace talmora::ui
