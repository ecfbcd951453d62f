// The launcher's metrics beside its palette, in design units: corner radii, borders, paddings
// and the sizes that several parts of the screen share (as Dear ImGui keeps them in ImGuiStyle).
// Where a part is placed stays with the part that draws it, next to the regions of ui/layout.h.
#pragma once

namespace talmora::screen {

struct Style {
  // Corner radii.
  double PanelRadius = 12;  // the hero panel, the panels drawn over it, the status card
  double PillRadius = 13;   // the environment pill and the hero's badge
  double NewsRadius = 9;    // the news strip while there is no news
  double ButtonRadius = 7;
  double FocusRadius = 4;  // the focus ring inside a button
  double BarRadius = 2;    // the progress bar's track and fill

  double Border = 1;         // of the status card and of buttons; rules are as thick
  double FocusInset = 3;     // from a button's edge to its focus ring
  double PanelPadding = 28;  // from the hero panel's edge to the text of a panel over it
  double CardPadding = 26;   // from the status card's edge to its text
  double LabelPadding = 9;   // a button label's room at each end when it must be shortened
  double NewsPadding = 22;   // from a news card's edge to its text
  double DotSize = 6;        // the dot before a badge's text

  // The progress bar, and its moving segment while the total size is not known: it steps
  // SegmentStep units a tick and starts again after SegmentSteps ticks.
  double BarHeight = 5;
  double SegmentWidth = 100;
  double SegmentStep = 12;
  int SegmentSteps = 20;

  // Text sizes.
  double PanelTitleSize = 23;  // "Launcher settings", "Installation details"
  double PanelNoteSize = 13;   // the line under a panel's title
  double SectionSize = 11;     // "ENVIRONMENT", "INSTALLATION", "FROM THE FRONTIER"
  double LabelSize = 14;       // button labels
  double PrimaryLabelSize = 17;
};

inline constexpr Style kStyle{};

}  // namespace talmora::screen
