#include "ui/view.h"

#include "base/path.h"
#include "news/news_site.h"

namespace talmora::ui {

int View::primary() const {
  if (Busy && Action != "check") return Action == "play" ? buttonPlay : buttonInstall;
  if (NeedsRepair) return buttonRepair;
  if (!Installed()) return buttonInstall;
  if (UpdateAvailable && !Failed) return buttonInstall;
  return buttonPlay;
}

bool View::Visible(int index) const {
  switch (index) {
    case buttonInstall: return primary() == buttonInstall;
    case buttonPlay:
      return primary() == buttonPlay || (!Busy && UpdateAvailable && !NeedsRepair && Installed());
    case buttonRepair: return SettingsOpen || primary() == buttonRepair;
    case buttonCheck: return SettingsOpen;
    case buttonCancel: return Busy && Action != "play";
    case buttonAllNews: return true;
    case buttonArticle1: return News.Count >= 1;
    case buttonArticle2: return News.Count >= 2;
    case buttonRestart: return !LauncherVersion.empty();
    case buttonSettings: return true;
    case buttonProduction:
    case buttonQA:
    case buttonDevelopment: return SettingsOpen;
    case buttonDetails: return !Busy && (!UpdateAvailable || Failed || NeedsRepair || !Installed());
    case buttonRetry: return Failed && !Busy && !NeedsRepair;
    case buttonOpenLog: return SettingsOpen;
    default: return false;
  }
}

bool View::Enabled(int index) const {
  if (!Visible(index) || RestartRequested) return false;
  if (index >= buttonAllNews && index <= buttonArticle2) {
    if (OpeningNews) return false;
    if (index == buttonAllNews) return true;
    return news::ValidLink(News.Items[static_cast<size_t>(index - buttonArticle1)].URL);
  }
  if (index == buttonRestart) return !Busy;
  if (index == buttonSettings || index == buttonDetails) return true;
  if (index == buttonOpenLog) return Configured && !OpeningLog;
  if (!Configured) return false;
  if (index == buttonCancel) return !Cancelling;
  if (index == buttonPlay && Busy && Action == "check") {
    return Installed() && !NeedsRepair && !Cancelling;
  }
  if (Busy) return false;
  if (index >= buttonProduction && index <= buttonDevelopment) {
    return Environment != kEnvironments[index - buttonProduction];
  }
  if (index == buttonPlay) return Installed() && !NeedsRepair;
  if (index == buttonRepair) return Installed();
  return true;  // buttonInstall, buttonCheck, buttonRetry
}

std::string buttonLabel(int index, const View& v) {
  switch (index) {
    case buttonInstall:
      if (!v.Busy) return v.Installed() ? "Update game" : "Install game";
      if (v.Cancelling) return "Stopping…";
      if (v.Phase == "verifying") return "Verifying…";
      if (v.Phase == "installing") return "Installing…";
      if (v.Phase == "downloading") return "Downloading…";
      return "Checking…";
    case buttonPlay:
      if (v.Busy && v.Action == "play") return v.Phase == "running" ? "Game running" : "Launching…";
      if (v.Failed || v.UpdateAvailable) return "Play installed game";
      return "Play";
    case buttonRepair: return "Repair files";
    case buttonCheck: return "Check updates";
    case buttonCancel: return v.Action == "check" ? "Cancel check" : "Cancel update";
    case buttonAllNews: return "All news";
    case buttonArticle1:
    case buttonArticle2: return v.News.Items[static_cast<size_t>(index - buttonArticle1)].Title;
    case buttonRestart: return "Restart to update";
    case buttonSettings: return v.SettingsOpen ? "Close settings" : "Settings";
    case buttonProduction:
    case buttonQA:
    case buttonDevelopment: {
      static constexpr const char* kLabels[] = {"Production", "QA", "Development"};
      const int entry = index - buttonProduction;
      std::string label = kLabels[entry];
      if (v.Environment == kEnvironments[entry]) label += " (selected)";
      return label;
    }
    case buttonDetails:
      if (v.DetailsOpen) return "Close details";
      if (v.Failed || !v.Configured) return "View details";
      if (v.SettingsOpen) return "Close settings";
      return "View installation";
    case buttonRetry: return "Try again";
    case buttonOpenLog: return "Open launcher log";
    default: return "";
  }
}

std::string View::Heading() const {
  if (!Configured) return "Setup needs attention.";
  if (Cancelling) return "Stopping safely.";
  if (NeedsRepair && !Busy) return "Let’s repair your game.";
  if (Cancelled) return Action == "check" ? "Check cancelled." : "Update cancelled.";
  if (Busy) {
    if (Phase == "running") return "Game running.";
    if (Phase == "verifying") return "Checking game files.";
    if (Phase == "installing") return "Installing your update.";
    if (Phase == "downloading") return "Preparing for launch.";
    if (Action == "play") return "Starting your game.";
    if (Action == "check" && Installed()) return "Your next frontier.";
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
  if (NeedsRepair && !Busy) return "Some installed files need to be restored.";
  if (Cancelled) return "Your active installation is unchanged. You can retry safely.";
  if (Busy) {
    if (Phase == "running") return "Close the game before updating.";
    if (Phase == "verifying") return "Verifying your installed game before continuing.";
    if (Phase == "installing") return "Verifying and activating the new build.";
    if (Phase == "downloading") return "Downloading the latest game update.";
    if (Action == "play") return "Preparing your installed game.";
    return "Checking the latest verified release.";
  }
  if (Failed) {
    if (Action == "check") return "Couldn’t check for updates. Try again or view details.";
    if (Action == "play") return "The game couldn’t start. View details to find out why.";
    return "The update couldn’t finish. You can retry safely.";
  }
  if (UpdateAvailable && Installed()) return "A verified game update is ready to install.";
  if (Installed()) return "Your installed game is ready to launch.";
  return "Install Talmora to get started.";
}

std::string View::Diagnostics() const {
  std::string text = Status + "\n\nInstalled version: " + Version +
                     "\nAvailable version: " + AvailableVersion +
                     "\nEnvironment: " + EnvironmentLabel();
  if (!InstallDir.empty()) {
    text += "\n\nInstallation: " + InstallDir +
            "\nLauncher log: " + path::Join(InstallDir, "launcher.log");
  }
  return text;
}

std::string View::EnvironmentLabel() const {
  if (Environment == "qa") return "QA";
  if (Environment == "dev") return "Development";
  return "Production";
}

bool View::Indeterminate() const { return Busy && Phase != "running" && Total == 0; }

}  // namespace talmora::ui
