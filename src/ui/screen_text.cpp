/*
 * Derives the words of the status card and the footer from a View, keeping nothing between calls.
 * Where several conditions hold, the order of the tests decides which text is shown. A pause
 * counts only while the view is not busy, so a busy view reads as work in progress even with
 * Paused set.
 */
#include "ui/screen_text.h"

#include <fmt/format.h>

#include <algorithm>

#include "ui/format.h"

namespace talmora::ui {

Badge StatusBadge(const View& view) {
  // Later rules win: a failure outweighs work in progress, which outweighs what is installed.
  Badge badge = view.Installed() ? Badge{"READY TO PLAY", Tone::kReady}
                                 : Badge{"WELCOME ABOARD", Tone::kAccent};
  if (view.UpdateAvailable) badge = {"UPDATE AVAILABLE", Tone::kAccent};
  if (view.Paused && !view.Busy) badge = {"DOWNLOAD PAUSED", Tone::kAccent};
  if (view.Busy) {
    badge = {view.Phase == update::Phase::kRunning ? "GAME RUNNING" : "PREPARING YOUR GAME",
             Tone::kAccent};
    // Replaces only the text; the accent tone set above stays.
    if (view.Action == update::Action::kCheck) badge.text = "CHECKING FOR UPDATES";
  }
  // A missing configuration is shown like a failure. An Action of kCheck changes the wording but
  // not the tone.
  if (view.Failed || !view.Configured) {
    const bool check = view.Action == update::Action::kCheck;
    badge = {check ? "UPDATE CHECK UNAVAILABLE" : "NEEDS ATTENTION", Tone::kAttention};
  }
  return badge;
}

Fact FirstFact(const View& view) {
  const bool paused = view.Paused && !view.Busy;
  // Total > 0 also guards the division below. With 150 of 200 bytes the value is 75%, and min
  // holds it at 100% should Done exceed Total.
  if ((view.Busy || paused) && view.Total > 0) {
    return {
        (paused ? "Paused · " : "") + formatBytes(view.Done) + " of " + formatBytes(view.Total),
        fmt::format("{:.0f}%", 100 * std::min(1.0, static_cast<double>(view.Done) / view.Total))};
  }
  if (view.Installed()) return {"Installed version", view.Version};
  return {"Download size", view.DownloadSize > 0 ? formatBytes(view.DownloadSize)
                           : view.Busy           ? "Checking…"
                                                 : "Not yet checked"};
}

Fact SecondFact(const View& view) {
  // An update whose version is unknown leaves the environment on this row.
  if (view.UpdateAvailable && !view.AvailableVersion.empty()) {
    return {"Available version", view.AvailableVersion};
  }
  return {"Environment", view.EnvironmentLabel()};
}

bool ShowsProgress(const View& view) {
  // A paused download needs a known total for its bar; busy work shows one even before the total
  // is known.
  if (view.Paused && !view.Busy) return view.Total > 0;
  return view.Busy && view.Phase != update::Phase::kRunning;
}

std::string ProgressNote(const View& view) {
  // RateEstimate sets the rate to 0 when a measurement starts, so the reassurance shows again
  // until a new rate is found.
  if (view.DownloadRate > 0) return formatBytes(static_cast<int64_t>(view.DownloadRate)) + "/s";
  return "Your installation stays safe";
}

std::string RemainingNote(const View& view) {
  return view.RemainingSeconds > 0 ? formatRemaining(view.RemainingSeconds) : "";
}

std::string Reassurance(const View& view) {
  if (view.Failed && view.Action == update::Action::kCheck && view.Installed()) {
    return "Server compatibility may require an update";
  }
  // Has to come before the plain Busy test, which a running game would also meet.
  if (view.Busy && view.Phase == update::Phase::kRunning)
    return "Close the game before updating or exiting";
  if (view.Busy) return "Your current installation stays safe";
  return view.Installed() ? "Game files checked before launch"
                          : "Updates verified before installation";
}

std::string LauncherVersionNote(const View& view) {
  const std::string& version = view.CurrentLauncherVersion;
  return "Launcher " + (version.empty() ? std::string("dev") : version);
}

std::string KeyboardHint(const View& view) {
  if (view.Busy) return "Keep the launcher open while your game is in use";
  return "Tab to navigate  ·  Enter to select";
}

}  // namespace talmora::ui
