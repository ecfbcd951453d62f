// The two panels over the key art, settings and details, as the window's own state: at most one
// is open, and only the window's Settings and Details controls open or close them. The window
// owns the value beside its focus and scroll position and shows the controller's view with it
// (WithPanels); the controller never keeps it, and checks a panel's commands (environment
// choice, check, repair, open log) against the view the window showed when it was clicked.
// Pure; safe from any thread.
#pragma once

#include "ui/control.h"
#include "ui/view.h"

namespace talmora::ui {

struct Panels {
  bool settings = false;
  bool details = false;
  bool operator==(const Panels&) const = default;
};

// Settings and Details: what only opens or closes a panel, and so never reaches the controller.
constexpr bool TogglesPanel(Button button) {
  return button == Button::kSettings || button == Button::kDetails;
}

// `view` as the window shows it: with `panels` open.
View WithPanels(View view, Panels panels);

// The panels after a click on `button` in `shown` (the view the window shows, `panels` in it).
// Settings opens or closes the settings. Details opens or closes the details after a failure,
// without a configuration or while they are open; otherwise it is the way into the settings
// ("View installation") and out of them. Opening one closes the other. Unchanged for any other
// button and for a toggle that `shown` does not enable.
Panels Toggle(Panels panels, Button button, const View& shown);

}  // namespace talmora::ui
