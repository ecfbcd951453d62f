// The whole state of the launcher window as one plain value, and every decision about what the
// window shows as a pure function of it: which of the sixteen controls are visible and enabled,
// their labels, the primary action, the heading, the message and the diagnostics. The
// controller writes the view; everyone else reads copies. Safe from any thread on copies.
#pragma once

#include <cstdint>
#include <string>

#include "news/feed.h"

namespace talmora::ui {

enum Button : int {
  buttonInstall = 0,
  buttonPlay,
  buttonRepair,
  buttonCheck,
  buttonCancel,
  buttonAllNews,
  buttonArticle1,
  buttonArticle2,
  buttonRestart,
  buttonSettings,
  buttonProduction,
  buttonQA,
  buttonDevelopment,
  buttonDetails,
  buttonRetry,
  buttonOpenLog,
  buttonCount,
};

// The environments of buttonProduction, buttonQA and buttonDevelopment, in that order.
inline constexpr const char* kEnvironments[] = {"prod", "qa", "dev"};

struct View {
  bool Cancelled = false;
  std::string Status;
  std::string Version;  // the installed game's; "" when nothing is installed
  std::string Action;   // "install", "play", "repair", "check"; "" before the first operation
  bool Configured = false;
  bool Busy = false;
  bool Failed = false;
  bool Cancelling = false;
  int64_t Done = 0;
  int64_t Total = 0;
  std::string Phase;  // the engine's phase text: "checking", "available", ...
  std::string AvailableVersion;
  int64_t DownloadSize = 0;
  bool UpdateAvailable = false;
  bool NeedsRepair = false;
  double DownloadRate = 0;  // bytes per second, smoothed
  int64_t RemainingSeconds = 0;
  news::Feed News;
  std::string NewsNote;
  bool OpeningNews = false;
  bool OpeningLog = false;  // while launcher.log is being handed to a viewer
  std::string LauncherVersion;  // a staged newer launcher build, ready
  std::string CurrentLauncherVersion;
  bool RestartRequested = false;
  std::string Environment;
  bool SettingsOpen = false;
  bool DetailsOpen = false;
  std::string InstallDir;
  std::string AuxNote;

  bool operator==(const View&) const = default;

  bool Installed() const { return !Version.empty(); }
  // 0, 1 or 2: the control that takes the main slot.
  int primary() const;
  bool Visible(int index) const;
  bool Enabled(int index) const;
  std::string Heading() const;
  std::string Message() const;
  std::string Diagnostics() const;
  std::string EnvironmentLabel() const;
  bool Indeterminate() const;
};

std::string buttonLabel(int index, const View& view);

}  // namespace talmora::ui
