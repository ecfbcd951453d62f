// The window's panels as pure functions: which click opens or closes which panel, and the view
// the window shows with them.
#include "ui/panels.h"

#include <gtest/gtest.h>

#include "ui/sample_views.h"

namespace talmora::ui {
namespace {

constexpr Panels kClosed{};
constexpr Panels kSettings{.settings = true};
constexpr Panels kDetails{.details = true};

// The failure is what gives the details button its own panel; for an installed game without one,
// the same button opens the settings.
View Failed() {
  View v = Installed();
  v.Failed = true;
  v.Action = update::Action::kCheck;
  return v;
}
// An install under way hides the details button but leaves settings enabled.
View Busy() {
  View v = Installed();
  v.Busy = true;
  v.Action = update::Action::kInstall;
  return v;
}
// Disables all the controls, so even a click on settings has to leave the panels as they are.
View RestartRequested() {
  View v = Installed();
  v.LauncherVersion = "0.3.0";
  v.RestartRequested = true;
  return v;
}

// Each row gives the panels before a click, the button, the controller's view and the panels after
// it. No row ends with both panels open: opening one closes the other.
TEST(Panels, ToggleOpensAtMostOnePanelAsTheClickedControlSays) {
  struct Case {
    const char* name;
    Panels before;
    Button button;
    View view;
    Panels after;
  } cases[] = {
      {"settings opens", kClosed, Button::kSettings, Installed(), kSettings},
      {"settings closes", kSettings, Button::kSettings, Installed(), kClosed},
      {"settings replaces the details", kDetails, Button::kSettings, Failed(), kSettings},
      {"settings while busy", kClosed, Button::kSettings, Busy(), kSettings},
      {"view installation opens the settings", kClosed, Button::kDetails, Installed(), kSettings},
      {"and closes them", kSettings, Button::kDetails, Installed(), kClosed},
      {"view details after a failure", kClosed, Button::kDetails, Failed(), kDetails},
      {"view details without a configuration", kClosed, Button::kDetails, View{}, kDetails},
      {"the details replace the settings", kSettings, Button::kDetails, Failed(), kDetails},
      {"close details", kDetails, Button::kDetails, Failed(), kClosed},
      {"close details once the failure is gone", kDetails, Button::kDetails, Installed(), kClosed},
      {"details hidden while busy", kClosed, Button::kDetails, Busy(), kClosed},
      {"nothing enabled once a restart is asked for", kSettings, Button::kSettings,
       RestartRequested(), kSettings},
      {"a panel's command", kSettings, Button::kQa, Installed(), kSettings},
      {"any other control", kDetails, Button::kRetry, Failed(), kDetails},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Just these two buttons concern the panels; a click on any other one must leave them alone,
    // as the last two rows show.
    EXPECT_EQ(TogglesPanel(c.button),
              c.button == Button::kSettings || c.button == Button::kDetails);
    // Toggle is given the view as the window shows it, with the open panels merged in, because
    // what a click means depends on them. With the details open and the failure gone, the details
    // button closes them; with the panels closed, the same view would open the settings.
    const Panels after = Toggle(c.before, c.button, WithPanels(c.view, c.before));
    EXPECT_EQ(after.settings, c.after.settings);
    EXPECT_EQ(after.details, c.after.details);
  }
}

// The controller's view has no panel open. WithPanels returns a copy with the two flags filled in,
// and the labels, visibility and enabled state then follow from that copy.
TEST(Panels, TheShownViewCarriesThePanelsAndWithThemTheirControls) {
  const View controller = Installed();
  const View settings = WithPanels(controller, kSettings);
  EXPECT_TRUE(settings.SettingsOpen);
  EXPECT_FALSE(settings.DetailsOpen);
  // Both buttons close the settings in this state, so both have to say so.
  EXPECT_EQ(buttonLabel(Button::kSettings, settings), "Close settings");
  EXPECT_EQ(buttonLabel(Button::kDetails, settings), "Close settings");
  // These commands live in the settings panel: hidden in the controller's view, they become
  // visible and enabled by the flag alone.
  for (Button command : {Button::kCheck, Button::kRepair, Button::kQa, Button::kOpenLog}) {
    EXPECT_FALSE(controller.Visible(command)) << ButtonNumber(command);
    EXPECT_TRUE(settings.Enabled(command)) << ButtonNumber(command);
  }

  const View details = WithPanels(Failed(), kDetails);
  EXPECT_TRUE(details.DetailsOpen);
  EXPECT_FALSE(details.SettingsOpen);
  EXPECT_EQ(buttonLabel(Button::kDetails, details), "Close details");
  // An open details panel does not bring the settings panel's controls with it.
  EXPECT_FALSE(details.Visible(Button::kOpenLog));

  // Starting from a view whose settings are open shows that both flags are overwritten, not just
  // switched on, and the comparison of whole views covers the other fields.
  EXPECT_EQ(WithPanels(settings, kClosed), controller) << "nothing else of the view changes";
}

}  // namespace
}  // namespace talmora::ui
