// The four things the engine does for a product, as the command line and the window name them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace talmora::update {

enum class Action { kInstall, kPlay, kRepair, kCheck };

// "install", "play", "repair" or "check"; anything else (case matters) is no action.
std::optional<Action> ParseAction(std::string_view text);
std::string_view ActionName(Action action);

// An action as it was asked for: one of the four, or a text that names none. The engine refuses
// the latter only once it holds the installation lock, so that while another operation runs
// every command line, a mistyped one too, is told about that operation first.
struct RequestedAction {
  // Implicit: the window asks for the four by name.
  RequestedAction(Action known) : action(known), text(ActionName(known)) {}
  // The action a command line gives, as ParseAction reads it.
  static RequestedAction Parse(std::string_view given) {
    return RequestedAction(ParseAction(given), given);
  }

  std::optional<Action> action;  // none: `text` names no action
  std::string text;              // as it was given

 private:
  RequestedAction(std::optional<Action> parsed, std::string_view given)
      : action(parsed), text(given) {}
};

}  // namespace talmora::update
