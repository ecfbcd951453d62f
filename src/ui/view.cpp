/*
 * Decides what the launcher window offers and says for a given view, without keeping any state of
 * its own. primary() picks the one main control from the flags, Visible() builds on primary() and
 * Enabled() builds on Visible(), so reordering the tests in primary() changes all three. Heading()
 * and Message() test the same flags in the same order, and a change to one chain needs the same
 * change in the other for the two texts to describe one situation. Labels are worked out
 * separately, so a button has a label even while it is hidden.
 */
#include "ui/view.h"

#include <fmt/format.h>

#include "base/path.h"
#include "news/news_site.h"
#include "ui/format.h"
#include "update/install_layout.h"

namespace talmora::ui {

using update::Action;
using update::Phase;

// The first test that matches wins, so the order is the priority. A running check is let past the
// first test: the main slot then keeps the control it would have when idle, instead of turning
// into a progress label.
Button View::primary() const {
  // Before `::` the language looks up only types and namespaces, so Action::kCheck is the
  // enumeration while the bare Action is this view's optional field. An empty Action differs from
  // kCheck too, and so gives kInstall here.
  if (Busy && Action != Action::kCheck) {
    return Action == Action::kPlay ? Button::kPlay : Button::kInstall;
  }
  // Ahead of the repair test, so a repair that was paused halfway offers Resume and does not start
  // again from Repair.
  if (Paused && !Busy) return Button::kResume;
  if (NeedsRepair) return Button::kRepair;
  if (!Installed()) return Button::kInstall;
  // After a failed update the installed game gets the main slot back: with Version set,
  // UpdateAvailable and Failed, the result is kPlay, and Visible() adds kRetry beside it.
  if (UpdateAvailable && !Failed) return Button::kInstall;
  return Button::kPlay;
}

bool View::Visible(Button button) const {
  switch (button) {
    case Button::kInstall: return primary() == Button::kInstall;
    case Button::kPlay:
      // Play also stands beside another main control while an update waits. An idle view with a
      // Version and UpdateAvailable has kInstall as primary, and both buttons show.
      return primary() == Button::kPlay ||
             (!Busy && UpdateAvailable && !NeedsRepair && Installed());
    case Button::kRepair: return SettingsOpen || primary() == Button::kRepair;
    case Button::kCheck: return SettingsOpen;
    case Button::kCancel: return Busy && Action != Action::kPlay;
    case Button::kAllNews: return true;
    case Button::kArticle1: return News.Count >= 1;
    case Button::kArticle2: return News.Count >= 2;
    case Button::kRestart: return !LauncherVersion.empty();
    case Button::kSettings: return true;
    case Button::kProduction:
    case Button::kQa:
    case Button::kDevelopment: return SettingsOpen;
    case Button::kDetails:
      // Hidden while busy and while a plain update is on offer; a failure, a needed repair or a
      // missing game brings it back.
      return !Busy && (!UpdateAvailable || Failed || NeedsRepair || !Installed());
    case Button::kRetry: return Failed && !Busy && !NeedsRepair;
    case Button::kOpenLog: return SettingsOpen;
    case Button::kPause:
      // A check or a game start can't be paused, nor can an install once it leaves the download
      // phase or starts to cancel.
      return Busy && !Cancelling && Phase == Phase::kDownloading &&
             (Action == Action::kInstall || Action == Action::kRepair);
    case Button::kResume: return primary() == Button::kResume;
    case Button::kLimitOff:
    case Button::kLimit1:
    case Button::kLimit5:
    case Button::kLimit10:
    case Button::kLimit25: return SettingsOpen;
  }
  return false;
}

bool View::Selected(Button button) const {
  // The condition is true only for an environment button, so a view with no Environment selects
  // none of them.
  if (auto environment = ButtonEnvironment(button)) return Environment == environment;
  // The condition asks whether the button stands for a limit at all, not whether the limit is
  // nonzero, so that "off", which is 0, can be the selected one.
  if (auto limit = ButtonDownloadLimit(button)) return DownloadLimit == *limit;
  return false;
}

// Order matters here. News, restart, settings, details and the log are answered before the
// Configured test, because most of them work without a configuration. The buttons that make sense
// during an operation are answered before the Busy test, which turns off the rest.
bool View::Enabled(Button button) const {
  if (!Visible(button) || RestartRequested) return false;
  if (button == Button::kAllNews) return !OpeningNews;
  if (ArticleIndex(button)) return !OpeningNews && news::ValidLink(ArticleOf(button, *this).URL);
  if (button == Button::kRestart) return !Busy;
  if (button == Button::kSettings || button == Button::kDetails) return true;
  if (button == Button::kOpenLog) return Configured && !OpeningLog;
  if (!Configured) return false;
  // Both buttons are visible only while Busy, so after the Busy test below they could never be
  // enabled.
  if (button == Button::kCancel || button == Button::kPause) return !Cancelling;
  // A new limit holds at once for a download under way.
  if (ButtonDownloadLimit(button)) return !Selected(button);
  // An installed game can be started while a check is still running; this exception has to precede
  // the Busy test.
  if (button == Button::kPlay && Busy && Action == Action::kCheck) {
    return Installed() && !NeedsRepair && !Cancelling;
  }
  if (Busy) return false;
  if (auto environment = ButtonEnvironment(button)) return Environment != environment;
  if (button == Button::kPlay) return Installed() && !NeedsRepair;
  if (button == Button::kRepair) return Installed();
  return true;  // install, check, try again
}

// The reference points into the view passed in and is valid only as long as that view. A button
// that is not an article falls back to the first item.
const news::Item& ArticleOf(Button article, const View& view) {
  return view.News.Items[ArticleIndex(article).value_or(0)];
}

std::string buttonLabel(Button button, const View& v) {
  switch (button) {
    // While busy this label also reports a repair, since primary() gives kInstall for it.
    // Cancelling outranks the phase, and no phase yet reads as "Checking…".
    case Button::kInstall:
      if (!v.Busy) return v.Installed() ? "Update game" : "Install game";
      if (v.Cancelling) return "Stopping…";
      if (v.Phase == Phase::kVerifying) return "Verifying…";
      if (v.Phase == Phase::kInstalling) return "Installing…";
      if (v.Phase == Phase::kDownloading) return "Downloading…";
      return "Checking…";
    case Button::kPlay:
      if (v.Busy && v.Action == Action::kPlay) {
        return v.Phase == Phase::kRunning ? "Game running" : "Launching…";
      }
      if (v.Failed || v.UpdateAvailable) return "Play installed game";
      return "Play";
    case Button::kRepair: return "Repair files";
    case Button::kCheck: return "Check updates";
    case Button::kCancel: return v.Action == Action::kCheck ? "Cancel check" : "Cancel update";
    case Button::kAllNews: return "All news";
    case Button::kArticle1:
    case Button::kArticle2: return ArticleOf(button, v).Title;
    case Button::kRestart: return "Restart to update";
    case Button::kSettings: return v.SettingsOpen ? "Close settings" : "Settings";
    case Button::kProduction:
    case Button::kQa:
    case Button::kDevelopment: {
      // The dereference relies on ButtonEnvironment() knowing each of these three buttons.
      const release::Environment environment = *ButtonEnvironment(button);
      std::string label(EnvironmentLabel(environment));
      if (v.Environment == environment) label += " (selected)";
      return label;
    }
    case Button::kDetails:
      if (v.DetailsOpen) return "Close details";
      if (v.Failed || !v.Configured) return "View details";
      if (v.SettingsOpen) return "Close settings";
      return "View installation";
    case Button::kRetry: return "Try again";
    case Button::kOpenLog: return "Open launcher log";
    case Button::kPause: return "Pause";
    case Button::kResume: return "Resume";
    case Button::kLimitOff: return "Off";
    case Button::kLimit1:
    case Button::kLimit5:
    case Button::kLimit10:
    // Limits are held in bytes per second, and the shift divides by 1048576: 5242880 prints as "5
    // MiB/s". A limit that is not a whole number of MiB would be rounded down.
    case Button::kLimit25: return fmt::format("{} MiB/s", *ButtonDownloadLimit(button) >> 20);
  }
  return "";
}

std::string View::Heading() const {
  if (!Configured) return "Setup needs attention.";
  if (Cancelling) return "Stopping safely.";
  if (Paused && !Busy) return "Download paused.";
  if (NeedsRepair && !Busy) return "Let’s repair your game.";
  // Tested ahead of Busy, so a Cancelled flag still set when a new operation runs would hide that
  // operation's progress texts.
  if (Cancelled) return Action == Action::kCheck ? "Check cancelled." : "Update cancelled.";
  if (Busy) {
    if (Phase == Phase::kRunning) return "Game running.";
    if (Phase == Phase::kVerifying) return "Checking game files.";
    if (Phase == Phase::kInstalling) return "Installing your update.";
    if (Phase == Phase::kDownloading) return "Preparing for launch.";
    if (Action == Action::kPlay) return "Starting your game.";
    // The same words as the idle heading further down, so a check over an up-to-date game doesn't
    // make the heading flicker.
    if (Action == Action::kCheck && Installed()) return "Your next frontier.";
    return "Checking for updates.";
  }
  if (Failed) return Installed() ? "Your game is here." : "Let’s try that again.";
  if (UpdateAvailable && Installed()) return "A new frontier awaits.";
  if (Installed()) return "Your next frontier.";
  return "Begin your journey.";
}

std::string View::Message() const {
  if (!Configured) return "Open details to review the launcher setup.";
  if (Cancelling) return "Your active installation will be preserved.";
  if (Paused && !Busy) return "Everything downloaded so far is kept. Resume when you’re ready.";
  if (NeedsRepair && !Busy) return "Some installed files need to be restored.";
  if (Cancelled) return "Your active installation is unchanged. You can retry safely.";
  if (Busy) {
    if (Phase == Phase::kRunning) return "Close the game before updating.";
    if (Phase == Phase::kVerifying) return "Verifying your installed game before continuing.";
    if (Phase == Phase::kInstalling) return "Verifying and activating the new build.";
    if (Phase == Phase::kDownloading) return "Downloading the latest game update.";
    if (Action == Action::kPlay) return "Preparing your installed game.";
    return "Checking the latest verified release.";
  }
  if (Failed) {
    if (Action == Action::kCheck) return "Couldn’t check for updates. Try again or view details.";
    if (Action == Action::kPlay) return "The game couldn’t start. View details to find out why.";
    // Install, repair and an empty Action all end here.
    return "The update couldn’t finish. You can retry safely.";
  }
  if (UpdateAvailable && Installed()) {
    // Zero is a known size and is passed on; only the negative "unknown" value falls through to
    // the text without a size.
    if (FetchSize >= 0) return UpdateSizeNote(AvailableVersion, FetchSize);
    return "A verified game update is ready to install.";
  }
  if (Installed()) return "Your installed game is ready to launch.";
  return "Install Talmora to get started.";
}

std::string View::Diagnostics() const {
  std::string text = Status + "\n\nInstalled version: " + Version +
                     "\nAvailable version: " + AvailableVersion +
                     "\nEnvironment: " + EnvironmentLabel();
  // Without an installation directory there is no log path to build, so both lines are left out
  // together.
  if (!InstallDir.empty()) {
    text += "\n\nInstallation: " + InstallDir +
            "\nLauncher log: " + update::LauncherLogPath(InstallDir);
  }
  return text;
}

std::string_view EnvironmentLabel(release::Environment environment) {
  switch (environment) {
    case release::Environment::kProd: return "Production";
    case release::Environment::kQa: return "QA";
    case release::Environment::kDev: return "Development";
  }
  // Reached only by a value outside the enumeration, so that the function still returns a label.
  return "Production";
}

std::string View::EnvironmentLabel() const {
  // The ui:: is needed: inside the member the plain name finds the member itself, which takes no
  // argument. A view without an environment reads as Production.
  return std::string(ui::EnvironmentLabel(Environment.value_or(release::Environment::kProd)));
}

// With Total at 0 there is no fraction to draw. A running game is left out because it has no
// progress to wait for.
bool View::Indeterminate() const { return Busy && Phase != Phase::kRunning && Total == 0; }

}  // namespace talmora::ui
