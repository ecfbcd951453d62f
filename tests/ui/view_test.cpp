// The view rules and the screen's texts as tables over characteristic views.
#include "ui/view.h"

#include <gtest/gtest.h>

#include "news/news_site.h"
#include "ui/sample_views.h"
#include "ui/screen_text.h"

namespace talmora::ui {
namespace {

// "V" visible and enabled, "v" visible and disabled, "-" hidden; one letter per control.
std::string Controls(const View& v) {
  std::string out;
  // A letter's position is its button's number, so "-V--VV---V" reads as play (1), cancel (4), all
  // news (5) and settings (9). Visibility is asked first, and a hidden control shows as "-"
  // whatever its enabled state.
  for (Button b : kButtons) out += !v.Visible(b) ? '-' : v.Enabled(b) ? 'V' : 'v';
  return out;
}

// Each row fixes a whole state at once: the button in the main slot, all the controls and both
// texts. A changed rule thus shows up in every state it touches. The primary button may be
// disabled, as in the first row, where install is shown but nothing is configured.
TEST(View, CharacteristicStates) {
  struct Case {
    std::string name;
    View view;
    Button primary;
    std::string controls;  // in table order
    std::string heading, message;
  } cases[] = {
      {"not configured", View{}, Button::kInstall, "v----V---V---V---------",
       "Setup needs attention.", "Open details to review the launcher setup."},
      {"nothing installed", Configured(), Button::kInstall, "V----V---V---V---------",
       "Begin your journey.", "Install Talmora to get started."},
      {"update available",
       [] {
         // Install becomes primary while play stays enabled beside it, so an update is offered and
         // not forced. The details button is hidden in this state.
         auto v = Installed();
         v.UpdateAvailable = true;
         return v;
       }(),
       Button::kInstall, "VV---V---V-------------", "A new frontier awaits.",
       "A verified game update is ready to install."},
      {"checking an installed game",
       [] {
         // A check leaves the installed game playable, unlike an install, and can be cancelled.
         auto v = Installed();
         v.Busy = true;
         v.Action = update::Action::kCheck;
         v.Phase = update::Phase::kChecking;
         return v;
       }(),
       Button::kPlay, "-V--VV---V-------------", "Your next frontier.",
       "Checking the latest verified release."},
      {"cancelling a check",
       [] {
         // The heading for cancelling wins over the one for the running action. Play and cancel
         // stay visible but disabled, so the buttons don't jump while the work winds down.
         auto v = Installed();
         v.Busy = true;
         v.Action = update::Action::kCheck;
         v.Cancelling = true;
         return v;
       }(),
       Button::kPlay, "-v--vV---V-------------", "Stopping safely.",
       "Your active installation will be preserved."},
      {"game running",
       [] {
         // A running game is busy too, but there is no cancel for it, and play is disabled against
         // a second start.
         auto v = Installed();
         v.Busy = true;
         v.Action = update::Action::kPlay;
         v.Phase = update::Phase::kRunning;
         return v;
       }(),
       Button::kPlay, "-v---V---V-------------", "Game running.",
       "Close the game before updating."},
      {"needs repair",
       [] {
         // Repair takes precedence over the failure set with it: the texts speak of repair, no
         // "try again" is shown, and play is hidden until the files are restored.
         auto v = Installed();
         v.NeedsRepair = true;
         v.Failed = true;
         return v;
       }(),
       Button::kRepair, "--V--V---V---V---------", "Let’s repair your game.",
       "Some installed files need to be restored."},
      {"failed check, installed",
       [] {
         // A failed check doesn't take the game away: play remains primary, the heading stays
         // positive, and just the message tells of the failure. Details and retry appear together.
         auto v = Installed();
         v.Failed = true;
         v.Action = update::Action::kCheck;
         return v;
       }(),
       Button::kPlay, "-V---V---V---VV--------", "Your game is here.",
       "Couldn’t check for updates. Try again or view details."},
      {"failed install, nothing installed",
       [] {
         // With no version installed there is nothing to fall back on, so the heading itself
         // speaks of the failure and install stays enabled alongside retry.
         auto v = Configured();
         v.Failed = true;
         v.Action = update::Action::kInstall;
         return v;
       }(),
       Button::kInstall, "V----V---V---VV--------", "Let’s try that again.",
       "The update couldn’t finish. You can retry safely."},
      {"settings open, qa",
       [] {
         // A choice already in force is shown disabled: qa at position 11 and, as the view has no
         // limit set, "limit off" at 18. The other environments and limits can be picked.
         auto v = Installed();
         v.SettingsOpen = true;
         v.Environment = release::Environment::kQa;
         return v;
       }(),
       Button::kPlay, "-VVV-V---VVvVV-V--vVVVV", "Your next frontier.",
       "Your installed game is ready to launch."},
      {"restart requested",
       [] {
         // The launcher version brings up the restart button (8), and the request then disables
         // everything visible, that button included, so it can't be asked for twice.
         auto v = Installed();
         v.LauncherVersion = "0.3.0";
         v.RestartRequested = true;
         return v;
       }(),
       Button::kPlay, "-v---v--vv---v---------", "Your next frontier.",
       "Your installed game is ready to launch."},
      {"downloading an update",
       [] {
         // Play is hidden during an install, where a check would leave it enabled. Pause (16)
         // appears for the downloading phase.
         auto v = Installed();
         v.Busy = true;
         v.Action = update::Action::kInstall;
         v.Phase = update::Phase::kDownloading;
         return v;
       }(),
       Button::kInstall, "v---VV---V------V------", "Preparing for launch.",
       "Downloading the latest game update."},
      {"paused update",
       [] {
         // Paused is a state of its own and not busy: resume replaces install as primary even
         // though an update is available, play is enabled again, and neither pause nor cancel is
         // shown.
         auto v = Installed();
         v.UpdateAvailable = v.Paused = true;
         v.Action = update::Action::kInstall;
         v.Done = 40;
         v.Total = 100;
         return v;
       }(),
       Button::kResume, "-V---V---V-------V-----", "Download paused.",
       "Everything downloaded so far is kept. Resume when you’re ready."},
      {"cancelled update",
       [] {
         // Cancelling is no failure: there is no retry button, and the message says that the
         // installation is unchanged.
         auto v = Installed();
         v.Cancelled = true;
         v.Action = update::Action::kInstall;
         return v;
       }(),
       Button::kPlay, "-V---V---V---V---------", "Update cancelled.",
       "Your active installation is unchanged. You can retry safely."},
  };
  // The trace names the state, since a mismatch in a string of 23 letters says little by itself.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.view.primary(), c.primary);
    EXPECT_EQ(Controls(c.view), c.controls);
    EXPECT_EQ(c.view.Heading(), c.heading);
    EXPECT_EQ(c.view.Message(), c.message);
  }
}

// Labels are asked for directly, without regard to visibility: "Try again" and "Resume" are
// checked on a view that hides both buttons.
TEST(View, Labels) {
  // Starts from an installed game, so that the rows using it differ just by action, phase and
  // cancelling.
  auto busy = [](const char* action, const char* phase, bool cancelling = false) {
    auto v = Installed();
    v.Busy = true;
    v.Action = update::ParseAction(action);
    v.Phase = update::ParsePhase(phase);
    v.Cancelling = cancelling;
    return v;
  };
  // For install, cancelling is looked at before the phase: a download being cancelled says
  // "Stopping…", not "Downloading…". A busy phase without a text of its own, such as "available",
  // falls back to "Checking…". Play tells apart just the running game from the steps leading up to
  // it.
  struct Case {
    Button index;
    View view;
    std::string label;
  } cases[] = {
      {Button::kInstall, Configured(), "Install game"},
      {Button::kInstall, Installed(), "Update game"},
      {Button::kInstall, busy("install", "downloading", true), "Stopping…"},
      {Button::kInstall, busy("install", "verifying"), "Verifying…"},
      {Button::kInstall, busy("install", "installing"), "Installing…"},
      {Button::kInstall, busy("install", "downloading"), "Downloading…"},
      {Button::kInstall, busy("install", "available"), "Checking…"},
      {Button::kPlay, busy("play", "running"), "Game running"},
      {Button::kPlay, busy("play", "verifying"), "Launching…"},
      {Button::kPlay,
       [] {
         // The longer label makes clear that play starts the version already there, not the update
         // on offer.
         auto v = Installed();
         v.UpdateAvailable = true;
         return v;
       }(),
       "Play installed game"},
      {Button::kPlay, Installed(), "Play"},
      {Button::kCancel, busy("check", "checking"), "Cancel check"},
      {Button::kCancel, busy("repair", "checking"), "Cancel update"},
      {Button::kSettings,
       [] {
         auto v = Installed();
         v.SettingsOpen = true;
         return v;
       }(),
       "Close settings"},
      {Button::kQa,
       [] {
         // The environment in use is marked in its label, and the neighbouring row shows that the
         // others stay plain.
         auto v = Installed();
         v.Environment = release::Environment::kQa;
         return v;
       }(),
       "QA (selected)"},
      {Button::kDevelopment, Installed(), "Development"},
      {Button::kDetails,
       [] {
         auto v = Installed();
         v.DetailsOpen = true;
         return v;
       }(),
       "Close details"},
      {Button::kDetails, View{}, "View details"},
      {Button::kDetails,
       [] {
         auto v = Installed();
         // With the settings open, the details button acts as a second way to close them, and its
         // label follows.
         v.SettingsOpen = true;
         return v;
       }(),
       "Close settings"},
      {Button::kDetails, Installed(), "View installation"},
      {Button::kRetry, Installed(), "Try again"},
      {Button::kOpenLog, Installed(), "Open launcher log"},
      {Button::kPause, busy("install", "downloading"), "Pause"},
      {Button::kResume, Installed(), "Resume"},
      {Button::kLimitOff, Installed(), "Off"},
      {Button::kLimit1, Installed(), "1 MiB/s"},
      {Button::kLimit5, Installed(), "5 MiB/s"},
      {Button::kLimit10, Installed(), "10 MiB/s"},
      {Button::kLimit25, Installed(), "25 MiB/s"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(buttonLabel(c.index, c.view), c.label) << ButtonNumber(c.index);
}

// The view is changed step by step, and each flag is put back before the next is tried, so that
// every check sees the effect of one flag.
TEST(View, NewsControlsDiagnosticsAndEnvironment) {
  auto v = Installed();
  // The count decides how many article buttons are visible; the items supply their labels and
  // links.
  v.News.Count = 2;
  v.News.Items[0] = {"First", "", "", "https://" + std::string(news::NewsHost()) + "/news/1"};
  // A link to another host is still listed with its title but can't be opened: the button is
  // visible and disabled.
  v.News.Items[1] = {"Second", "", "", "https://elsewhere.example/news/2"};
  EXPECT_EQ(buttonLabel(Button::kArticle1, v), "First");
  EXPECT_TRUE(v.Enabled(Button::kArticle1));
  EXPECT_TRUE(v.Visible(Button::kArticle2));
  EXPECT_FALSE(v.Enabled(Button::kArticle2)) << "shown, but not a news link";
  v.OpeningNews = true;
  // Positions 5 to 7 are all news and the two articles. They are disabled together while a page is
  // being opened, the second one being disabled already.
  EXPECT_EQ(Controls(v).substr(5, 3), "vvv");
  EXPECT_TRUE(v.Enabled(Button::kPlay) && v.Enabled(Button::kSettings)) << "nothing else";
  v.OpeningNews = false;
  // The log button belongs to the settings panel, so the panel has to be open before its enabled
  // state means anything.
  v.SettingsOpen = true;
  EXPECT_TRUE(v.Enabled(Button::kOpenLog));
  v.OpeningLog = true;  // while the log is handed to a viewer
  EXPECT_TRUE(v.Visible(Button::kOpenLog));
  EXPECT_FALSE(v.Enabled(Button::kOpenLog));
  EXPECT_TRUE(v.Enabled(Button::kAllNews) && v.Enabled(Button::kCheck)) << "nothing else";
  v.OpeningLog = false;
  v.SettingsOpen = false;

  // The status comes first, then a blank line and the facts. The installation paragraph is left
  // out while no directory is known.
  v.Status = "Ready to play: 1.0.0";
  v.AvailableVersion = "1.1.0";
  EXPECT_EQ(v.Diagnostics(),
            "Ready to play: 1.0.0\n\nInstalled version: 1.0.0\n"
            "Available version: 1.1.0\nEnvironment: Production");
  v.InstallDir = "/home/p/Game";
  // Compares the text from the environment on, as the part before it was checked above. The log's
  // path is the installation directory with the file name appended.
  EXPECT_EQ(v.Diagnostics().substr(v.Diagnostics().find("Production")),
            "Production\n\nInstallation: /home/p/Game\nLauncher log: /home/p/Game/launcher.log");
  using release::Environment;
  // No environment reads as Production, the same as prod. The first entry spells out its pair type
  // because the loop takes the list's element type from it.
  for (const auto& [environment, label] :
       {std::pair<std::optional<Environment>, const char*>{Environment::kQa, "QA"},
        {Environment::kDev, "Development"},
        {Environment::kProd, "Production"},
        {std::nullopt, "Production"}}) {
    v.Environment = environment;
    EXPECT_EQ(v.EnvironmentLabel(), label);
  }

  // The bar has no known length while a download's total is 0. A running game has no total either
  // but isn't progress, so it must not count as indeterminate.
  View busy = Installed();
  busy.Busy = true;
  busy.Phase = update::Phase::kDownloading;
  EXPECT_TRUE(busy.Indeterminate());
  busy.Total = 10;
  EXPECT_FALSE(busy.Indeterminate());
  busy.Total = 0;
  busy.Phase = update::Phase::kRunning;
  EXPECT_FALSE(busy.Indeterminate());
}

TEST(View, ScreenTexts) {
  // Takes the view by value and returns the changed copy, so the shared busy view below can serve
  // several rows without one affecting the next.
  auto with = [](View v, auto change) {
    change(v);
    return v;
  };
  const View busy = with(Installed(), [](View& v) {
    v.Busy = true;
    v.Action = update::Action::kInstall;
    v.Phase = update::Phase::kDownloading;
  });
  // The first fact is the installed version, or the download size when nothing is installed, and
  // gives way to the progress counts once a total is known. The second is the environment unless
  // an available version takes its place.
  struct Case {
    std::string name;
    View view;
    Badge badge;
    Fact first, second;
    bool progress;
    std::string reassurance, hint;
  } cases[] = {
      {"not configured",
       View{},
       {"NEEDS ATTENTION", Tone::kAttention},
       {"Download size", "Not yet checked"},
       {"Environment", "Production"},
       false,
       "Updates verified before installation",
       "Tab to navigate  ·  Enter to select"},
      {"nothing installed",
       with(Configured(), [](View& v) { v.DownloadSize = 1536; }),
       {"WELCOME ABOARD", Tone::kAccent},
       {"Download size", "1.5 KiB"},
       {"Environment", "Production"},
       false,
       "Updates verified before installation",
       "Tab to navigate  ·  Enter to select"},
      {"ready",
       with(Installed(), [](View& v) { v.Environment = release::Environment::kDev; }),
       {"READY TO PLAY", Tone::kReady},
       {"Installed version", "1.0.0"},
       {"Environment", "Development"},
       false,
       "Game files checked before launch",
       "Tab to navigate  ·  Enter to select"},
      {"update available",
       with(Installed(),
            [](View& v) {
              v.UpdateAvailable = true;
              v.AvailableVersion = "1.1.0";
            }),
       {"UPDATE AVAILABLE", Tone::kAccent},
       {"Installed version", "1.0.0"},
       {"Available version", "1.1.0"},
       false,
       "Game files checked before launch",
       "Tab to navigate  ·  Enter to select"},
      {"checking, nothing installed",
       with(Configured(),
            [](View& v) {
              // While checking, the size isn't known yet and says so, where an idle view would
              // read "Not yet checked".
              v.Busy = true;
              v.Action = update::Action::kCheck;
              v.Phase = update::Phase::kChecking;
            }),
       {"CHECKING FOR UPDATES", Tone::kAccent},
       {"Download size", "Checking…"},
       {"Environment", "Production"},
       true,
       "Your current installation stays safe",
       "Keep the launcher open while your game is in use"},
      {"downloading",
       with(busy,
            [](View& v) {
              // 3 MiB of 4 MiB is 75%. The counts replace the installed version as the first fact,
              // though a version is set.
              v.Done = 3 << 20;
              v.Total = 4 << 20;
            }),
       {"PREPARING YOUR GAME", Tone::kAccent},
       {"3.0 MiB of 4.0 MiB", "75%"},
       {"Environment", "Production"},
       true,
       "Your current installation stays safe",
       "Keep the launcher open while your game is in use"},
      {"paused",
       with(Installed(),
            [](View& v) {
              // 125829120 bytes are 120.0 MiB and 851968000 are 812.5 MiB; the share of 14.77% is
              // rounded to 15%. Progress stays on screen although nothing is busy, while the
              // reassurance and the key hint are those of an idle launcher.
              v.Paused = v.UpdateAvailable = true;
              v.AvailableVersion = "1.4.0";
              v.Action = update::Action::kInstall;
              v.Done = 125829120;
              v.Total = 851968000;
            }),
       {"DOWNLOAD PAUSED", Tone::kAccent},
       {"Paused · 120.0 MiB of 812.5 MiB", "15%"},
       {"Available version", "1.4.0"},
       true,
       "Game files checked before launch",
       "Tab to navigate  ·  Enter to select"},
      {"more done than the total",
       with(busy,
            [](View& v) {
              // 5 of 4 would be 125%, so the percentage is capped at 100, while the counts are
              // shown as they are.
              v.Done = 5;
              v.Total = 4;
            }),
       {"PREPARING YOUR GAME", Tone::kAccent},
       {"5 B of 4 B", "100%"},
       {"Environment", "Production"},
       true,
       "Your current installation stays safe",
       "Keep the launcher open while your game is in use"},
      {"game running",
       with(Installed(),
            [](View& v) {
              // Busy alone doesn't mean progress: a running game shows no bar, yet it has the busy
              // hint about keeping the launcher open.
              v.Busy = true;
              v.Action = update::Action::kPlay;
              v.Phase = update::Phase::kRunning;
            }),
       {"GAME RUNNING", Tone::kAccent},
       {"Installed version", "1.0.0"},
       {"Environment", "Production"},
       false,
       "Close the game before updating or exiting",
       "Keep the launcher open while your game is in use"},
      {"failed check, installed",
       with(Installed(),
            [](View& v) {
              // A failed check has its own badge and reassurance. The failed install in the next
              // row gets the general "NEEDS ATTENTION", the same as a missing configuration.
              v.Failed = true;
              v.Action = update::Action::kCheck;
            }),
       {"UPDATE CHECK UNAVAILABLE", Tone::kAttention},
       {"Installed version", "1.0.0"},
       {"Environment", "Production"},
       false,
       "Server compatibility may require an update",
       "Tab to navigate  ·  Enter to select"},
      {"failed install",
       with(Configured(),
            [](View& v) {
              v.Failed = true;
              v.Action = update::Action::kInstall;
            }),
       {"NEEDS ATTENTION", Tone::kAttention},
       {"Download size", "Not yet checked"},
       {"Environment", "Production"},
       false,
       "Updates verified before installation",
       "Tab to navigate  ·  Enter to select"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StatusBadge(c.view), c.badge);
    EXPECT_EQ(FirstFact(c.view), c.first);
    EXPECT_EQ(SecondFact(c.view), c.second);
    EXPECT_EQ(ShowsProgress(c.view), c.progress);
    EXPECT_EQ(Reassurance(c.view), c.reassurance);
    EXPECT_EQ(KeyboardHint(c.view), c.hint);
  }
}

// The same view is filled in step by step: each note first shows its fallback and then the value
// that replaces it.
TEST(View, ProgressNotesAndFooter) {
  View v = Installed();
  EXPECT_EQ(ProgressNote(v), "Your installation stays safe");
  EXPECT_EQ(RemainingNote(v), "");
  // A known rate takes the place of the reassuring note. 61 seconds round up to two minutes, as in
  // the format tests.
  v.DownloadRate = 2.5 * (1 << 20);
  v.RemainingSeconds = 61;
  EXPECT_EQ(ProgressNote(v), "2.5 MiB/s");
  EXPECT_EQ(RemainingNote(v), "About 2m left");
  // The fraction is cut off before formatting. Rounding 1023.9 to 1024 would change the unit and
  // show "1.0 KiB/s".
  v.DownloadRate = 1023.9;
  EXPECT_EQ(ProgressNote(v), "1023 B/s") << "whole bytes";
  // A launcher that has no version of its own set calls itself "dev".
  EXPECT_EQ(LauncherVersionNote(v), "Launcher dev");
  v.CurrentLauncherVersion = "0.2.7";
  EXPECT_EQ(LauncherVersionNote(v), "Launcher 0.2.7");
}

}  // namespace
}  // namespace talmora::ui
