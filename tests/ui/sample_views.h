// Characteristic views that the tests of the controller, the view rules and the window's
// controls start from.
#pragma once

#include "ui/panels.h"
#include "ui/view.h"

namespace talmora::ui {

// A configured launcher with nothing installed yet, on prod.
inline View Configured() {
  View v;
  v.Configured = true;
  v.Environment = release::Environment::kProd;
  return v;
}

// Version 1.0.0 installed: play, every news article, settings and details enabled.
inline View Installed(View v = Configured()) {
  v.Version = "1.0.0";
  return v;
}

// The panels of a window showing its settings, where the environments, check, repair and the
// log are.
inline constexpr Panels kSettingsShown{.settings = true};

}  // namespace talmora::ui
