/*
 * Maps actions to names and back; ParseAction() compares against ActionName(), so each name is
 * spelt once, but a new action must join both its list and the switch.
 */
#include "update/action.h"

namespace talmora::update {

std::optional<Action> ParseAction(std::string_view text) {
  for (Action action : {Action::kInstall, Action::kPlay, Action::kRepair, Action::kCheck}) {
    if (text == ActionName(action)) return action;
  }
  return std::nullopt;
}

std::string_view ActionName(Action action) {
  switch (action) {
    case Action::kInstall: return "install";
    case Action::kPlay: return "play";
    case Action::kRepair: return "repair";
    case Action::kCheck: return "check";
  }
  return "";
}

}  // namespace talmora::update
