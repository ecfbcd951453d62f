// The controls of the launcher window, each described once: where it sits in the design
// space before the view moves it, its place in keyboard focus order, and its role, which says
// how it looks. The view's rules, the layout, the window's input handling and the painting all
// read this table; what a control does is mapped explicitly (ButtonAction, ButtonEnvironment,
// ArticleIndex, ButtonDownloadLimit) rather than read from its position. Pure and constant.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "release/environment.h"
#include "ui/geometry.h"
#include "update/action.h"
#include "update/state.h"

namespace talmora::ui {

enum class Button : uint8_t {
  kInstall,
  kPlay,
  kRepair,
  kCheck,
  kCancel,
  kAllNews,
  kArticle1,
  kArticle2,
  kRestart,
  kSettings,
  kProduction,
  kQa,
  kDevelopment,
  kDetails,
  kRetry,
  kOpenLog,
  kPause,
  kResume,
  kLimitOff,
  kLimit1,
  kLimit5,
  kLimit10,
  kLimit25,
};
inline constexpr size_t kButtonCount = 23;

// How a control is drawn.
enum class Role : uint8_t {
  kAction,   // framed; one of them takes the primary slot (install, play, repair, check, resume)
  kQuiet,    // on the background until hovered (cancel, pause, all news, details, try again)
  kArticle,  // a news card showing its post
  kChoice,   // a framed choice (environment, download limit); the selected one in the accent colour
  kCommand,  // framed (restart, settings, open log)
};

struct Control {
  Button id;
  DesignRect rect;  // where it is unless the view moves it (designButtons)
  int focus_rank;   // 0 first in Tab order
  Role role;
};

inline constexpr std::array<Control, kButtonCount> kControls{{
    {Button::kInstall, {802, 386, 340, 54}, 0, Role::kAction},
    {Button::kPlay, {802, 386, 340, 54}, 1, Role::kAction},
    {Button::kRepair, {60, 317, 200, 42}, 3, Role::kAction},
    {Button::kCheck, {280, 317, 200, 42}, 13, Role::kAction},
    {Button::kCancel, {802, 448, 340, 36}, 5, Role::kQuiet},
    {Button::kAllNews, {1064, 548, 104, 36}, 20, Role::kQuiet},
    {Button::kArticle1, {32, 591, 556, 119}, 21, Role::kArticle},
    {Button::kArticle2, {612, 591, 556, 119}, 22, Role::kArticle},
    {Button::kRestart, {570, 28, 190, 34}, 8, Role::kCommand},
    {Button::kSettings, {1049, 28, 119, 34}, 9, Role::kCommand},
    {Button::kProduction, {60, 235, 200, 42}, 10, Role::kChoice},
    {Button::kQa, {280, 235, 200, 42}, 11, Role::kChoice},
    {Button::kDevelopment, {500, 235, 224, 42}, 12, Role::kChoice},
    {Button::kDetails, {802, 448, 340, 36}, 7, Role::kQuiet},
    {Button::kRetry, {802, 448, 158, 36}, 6, Role::kQuiet},
    {Button::kOpenLog, {500, 317, 224, 42}, 14, Role::kCommand},
    {Button::kPause, {802, 448, 158, 36}, 4, Role::kQuiet},
    {Button::kResume, {802, 386, 340, 54}, 2, Role::kAction},
    {Button::kLimitOff, {60, 401, 120, 40}, 15, Role::kChoice},
    {Button::kLimit1, {196, 401, 120, 40}, 16, Role::kChoice},
    {Button::kLimit5, {332, 401, 120, 40}, 17, Role::kChoice},
    {Button::kLimit10, {468, 401, 120, 40}, 18, Role::kChoice},
    {Button::kLimit25, {604, 401, 120, 40}, 19, Role::kChoice},
}};

// Each row at its button's position, and each focus rank used once.
static_assert([] {
  std::array<bool, kButtonCount> ranked{};
  for (size_t i = 0; i < kButtonCount; ++i) {
    const Control& control = kControls[i];
    if (static_cast<size_t>(control.id) != i) return false;
    if (control.focus_rank < 0 || control.focus_rank >= static_cast<int>(kButtonCount))
      return false;
    if (ranked[static_cast<size_t>(control.focus_rank)]) return false;
    ranked[static_cast<size_t>(control.focus_rank)] = true;
  }
  return true;
}());

// The position of `button` in kControls and in every per-button array.
constexpr size_t Index(Button button) { return static_cast<size_t>(button); }
constexpr const Control& ControlOf(Button button) { return kControls[Index(button)]; }

// Every button, in table order.
inline constexpr std::array<Button, kButtonCount> kButtons = [] {
  std::array<Button, kButtonCount> buttons{};
  for (size_t i = 0; i < kButtonCount; ++i) buttons[i] = kControls[i].id;
  return buttons;
}();

// Every button, in keyboard focus (Tab) order.
inline constexpr std::array<Button, kButtonCount> kFocusOrder = [] {
  std::array<Button, kButtonCount> order{};
  for (const Control& control : kControls)
    order[static_cast<size_t>(control.focus_rank)] = control.id;
  return order;
}();

// The engine action a control starts: the first four controls; the others start none.
constexpr std::optional<update::Action> ButtonAction(Button button) {
  switch (button) {
    case Button::kInstall: return update::Action::kInstall;
    case Button::kPlay: return update::Action::kPlay;
    case Button::kRepair: return update::Action::kRepair;
    case Button::kCheck: return update::Action::kCheck;
    default: return std::nullopt;
  }
}

// The environment an environment choice selects.
constexpr std::optional<release::Environment> ButtonEnvironment(Button button) {
  switch (button) {
    case Button::kProduction: return release::Environment::kProd;
    case Button::kQa: return release::Environment::kQa;
    case Button::kDevelopment: return release::Environment::kDev;
    default: return std::nullopt;
  }
}

// The download limit a limit choice selects, bytes per second; 0 is off.
constexpr std::optional<int64_t> ButtonDownloadLimit(Button button) {
  switch (button) {
    case Button::kLimitOff: return 0;
    case Button::kLimit1: return update::kDownloadLimits[0];
    case Button::kLimit5: return update::kDownloadLimits[1];
    case Button::kLimit10: return update::kDownloadLimits[2];
    case Button::kLimit25: return update::kDownloadLimits[3];
    default: return std::nullopt;
  }
}

// The news item (0 or 1) an article card shows.
constexpr std::optional<size_t> ArticleIndex(Button button) {
  switch (button) {
    case Button::kArticle1: return 0;
    case Button::kArticle2: return 1;
    default: return std::nullopt;
  }
}

// The number of a control on the command line of talmora-frame and in the window's snapshot
// (its table position; -1 for none), and back: anything outside the table is none.
constexpr int ButtonNumber(std::optional<Button> button) {
  return button ? static_cast<int>(*button) : -1;
}
constexpr std::optional<Button> ButtonFromNumber(int64_t number) {
  if (number < 0 || number >= static_cast<int64_t>(kButtonCount)) return std::nullopt;
  return kButtons[static_cast<size_t>(number)];
}

}  // namespace talmora::ui
