// Every text of the launcher's screen besides the controls' labels and the heading and message
// of View: the fixed ones, and those that depend on the view (the status badge and its tone, the
// two fact rows of the status card, the progress notes, the reassurance line and the footer).
// The screen only decides where they go. Pure; safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "ui/view.h"

namespace talmora::ui {

// The header, beside the emblem, and the stage of the game beside the environment.
inline constexpr std::string_view kGameName = "TALMORA";
inline constexpr std::string_view kLauncherTitle = "L A U N C H E R";
inline constexpr std::string_view kGameStage = "PRE-ALPHA";

// The hero panel over the key art.
inline constexpr std::string_view kHeroKicker = "A UNIVERSE IN THE MAKING";
inline constexpr std::string_view kHeroTagline = "Build your place among the stars.";
inline constexpr std::string_view kHeroMotto = "Explore. Build. Shape the frontier.";
inline constexpr std::string_view kHeroStage = "PRE-ALPHA  /  AN EVOLVING UNIVERSE";

// The news strip: its heading, the card shown while there is no news, and each news card's
// kicker and arrow.
inline constexpr std::string_view kNewsHeading = "FROM THE FRONTIER";
inline constexpr std::string_view kNoNewsTitle = "News from Talmora";
inline constexpr std::string_view kNoNewsNote =
    "Recent articles will appear here. Your game actions are always available independently.";
inline constexpr std::string_view kArticleKicker = "LATEST NEWS";
inline constexpr std::string_view kArticleArrow = "›";

// The settings panel.
inline constexpr std::string_view kSettingsTitle = "Launcher settings";
inline constexpr std::string_view kSettingsNote =
    "Manage your installation and choose a game environment.";
inline constexpr std::string_view kEnvironmentSection = "ENVIRONMENT";
inline constexpr std::string_view kDownloadLimitSection = "DOWNLOAD LIMIT";
inline constexpr std::string_view kInstallationSection = "INSTALLATION";
inline constexpr std::string_view kSharedBuildsNote =
    "Identical verified builds are shared across environments.";

// The details panel.
inline constexpr std::string_view kDetailsTitle = "Installation details";
inline constexpr std::string_view kDetailsNote =
    "Diagnostic information · scrollable, Ctrl+C copies";

// Which signal colour a badge takes.
enum class Tone { kAccent, kReady, kAttention };

struct Badge {
  std::string text;
  Tone tone = Tone::kAccent;
  bool operator==(const Badge&) const = default;
};

// A label and its value on one row of the status card.
struct Fact {
  std::string label, value;
  bool operator==(const Fact&) const = default;
};

// "READY TO PLAY", "UPDATE AVAILABLE", "NEEDS ATTENTION", ...
Badge StatusBadge(const View& view);
// The installed version, the download size, or the transfer's progress while it runs or where it
// was paused ("Paused · 120.0 MiB of 812.5 MiB").
Fact FirstFact(const View& view);
// The environment, or the version an update brings.
Fact SecondFact(const View& view);
// Whether the status card shows a progress bar instead of the second fact row: while an
// operation other than a running game is busy, and standing still while a download is paused.
bool ShowsProgress(const View& view);
// Under the progress bar: the download rate, or a reassurance while there is none.
std::string ProgressNote(const View& view);
// Under the progress bar, right: the time left, or "" while there is no estimate.
std::string RemainingNote(const View& view);
// The line at the bottom of the status card.
std::string Reassurance(const View& view);
// The footer: this launcher's version ("Launcher 0.2.7", "Launcher dev" for a build without one).
std::string LauncherVersionNote(const View& view);
// The footer: the keyboard hint, or what to do while the game is in use.
std::string KeyboardHint(const View& view);

}  // namespace talmora::ui
