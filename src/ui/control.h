// The sixteen controls of the launcher window, each described once: where it sits in the design
// space before the view moves it, its place in keyboard focus order, and its role, which says
// how it looks. The view's rules, the layout, the window's input handling and the painting all
// read this table; what a control does is mapped explicitly (ButtonAction, ButtonEnvironment,
// ArticleIndex) rather than read from its position. Pure and constant.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "release/environment.h"
#include "ui/geometry.h"
#include "update/action.h"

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
};
inline constexpr size_t kButtonCount = 16;

// How a control is drawn.
enum class Role : uint8_t {
  kAction,       // framed; one of them takes the primary slot (install, play, repair, check)
  kQuiet,        // on the background until hovered (cancel, all news, details, try again)
  kArticle,      // a news card showing its post
  kEnvironment,  // a framed choice; the selected one is labelled in the accent colour
  kCommand,      // framed (restart, settings, open log)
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
    {Button::kRepair, {60, 317, 200, 42}, 2, Role::kAction},
    {Button::kCheck, {280, 317, 200, 42}, 11, Role::kAction},
    {Button::kCancel, {802, 448, 340, 36}, 3, Role::kQuiet},
    {Button::kAllNews, {1064, 548, 104, 36}, 13, Role::kQuiet},
    {Button::kArticle1, {32, 591, 556, 119}, 14, Role::kArticle},
    {Button::kArticle2, {612, 591, 556, 119}, 15, Role::kArticle},
    {Button::kRestart, {570, 28, 190, 34}, 6, Role::kCommand},
    {Button::kSettings, {1049, 28, 119, 34}, 7, Role::kCommand},
    {Button::kProduction, {60, 235, 200, 42}, 8, Role::kEnvironment},
    {Button::kQa, {280, 235, 200, 42}, 9, Role::kEnvironment},
    {Button::kDevelopment, {500, 235, 224, 42}, 10, Role::kEnvironment},
    {Button::kDetails, {802, 448, 340, 36}, 5, Role::kQuiet},
    {Button::kRetry, {802, 448, 158, 36}, 4, Role::kQuiet},
    {Button::kOpenLog, {500, 317, 224, 42}, 12, Role::kCommand},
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

// The news item (0 or 1) an article card shows.
constexpr std::optional<size_t> ArticleIndex(Button button) {
  switch (button) {
    case Button::kArticle1: return 0;
    case Button::kArticle2: return 1;
    default: return std::nullopt;
  }
}

// The number of a control on the command line of talmora-frame and in the window's snapshot
// (its table position; -1 for none), and back: anything outside 0-15 is none.
constexpr int ButtonNumber(std::optional<Button> button) {
  return button ? static_cast<int>(*button) : -1;
}
constexpr std::optional<Button> ButtonFromNumber(int64_t number) {
  if (number < 0 || number >= static_cast<int64_t>(kButtonCount)) return std::nullopt;
  return kButtons[static_cast<size_t>(number)];
}

}  // namespace talmora::ui
