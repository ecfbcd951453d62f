// The whole state of the launcher window as one plain value, and every decision about what the
// window shows as a pure function of it: which of the controls are visible and enabled,
// their labels, the primary action, the heading, the message and the diagnostics. The
// controller writes the view and the window adds its open panel; everyone else reads copies.
// Safe from any thread on copies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "news/feed.h"
#include "release/environment.h"
#include "ui/control.h"
#include "update/action.h"
#include "update/phase.h"

namespace talmora::ui {

struct View {
  bool Cancelled = false;
  std::string Status;
  std::string Version;                   // the installed game's; "" when nothing is installed
  std::optional<update::Action> Action;  // none before the first operation
  bool Configured = false;
  bool Busy = false;
  bool Failed = false;
  bool Cancelling = false;
  // A download of Action stopped by Pause, or found unfinished on disk by a check: nothing runs,
  // Done and Total are where it stopped, and Resume continues it.
  bool Paused = false;
  int64_t Done = 0;
  int64_t Total = 0;
  std::optional<update::Phase> Phase;  // the engine's; none before the first operation
  std::string AvailableVersion;
  int64_t DownloadSize = 0;
  int64_t FetchSize = -1;  // what the update found by a check will download; -1 unknown
  bool UpdateAvailable = false;
  bool NeedsRepair = false;
  double DownloadRate = 0;  // bytes per second, smoothed
  int64_t RemainingSeconds = 0;
  news::Feed News;
  std::string NewsNote;
  bool OpeningNews = false;
  bool OpeningLog = false;      // while launcher.log is being handed to a viewer
  std::string LauncherVersion;  // a staged newer launcher build, ready
  std::string CurrentLauncherVersion;
  bool RestartRequested = false;
  std::optional<release::Environment> Environment;  // none when not configured
  int64_t DownloadLimit = 0;                        // the player's, bytes per second; 0 off
  // The window's panels (ui/panels.h), set in the view it shows; the controller's are closed.
  bool SettingsOpen = false;
  bool DetailsOpen = false;
  std::string InstallDir;
  std::string AuxNote;

  bool operator==(const View&) const = default;

  bool Installed() const { return !Version.empty(); }
  // Install, play or repair: the control that takes the main slot.
  Button primary() const;
  bool Visible(Button button) const;
  bool Enabled(Button button) const;
  // The choice that is the current setting: the environment's, the download limit's.
  bool Selected(Button button) const;
  std::string Heading() const;
  std::string Message() const;
  std::string Diagnostics() const;
  std::string EnvironmentLabel() const;
  bool Indeterminate() const;
};

std::string buttonLabel(Button button, const View& view);
// "Production", "QA" or "Development".
std::string_view EnvironmentLabel(release::Environment environment);
// The news post an article card shows.
const news::Item& ArticleOf(Button article, const View& view);

}  // namespace talmora::ui
