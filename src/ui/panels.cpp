/*
 * Lays the window's panel state over a view and works out the state that follows a click.
 */
#include "ui/panels.h"

namespace talmora::ui {

View WithPanels(View view, Panels panels) {
  view.SettingsOpen = panels.settings;
  view.DetailsOpen = panels.details;
  return view;
}

Panels Toggle(Panels panels, Button button, const View& shown) {
  if (!TogglesPanel(button) || !shown.Enabled(button)) return panels;
  const bool details =
      button == Button::kDetails && (shown.Failed || !shown.Configured || panels.details);
  if (details) return {.settings = false, .details = !panels.details};
  // Settings lands here, and so does Details when nothing failed, a configuration exists and its
  // panel is closed.
  return {.settings = !panels.settings, .details = false};
}

}  // namespace talmora::ui
