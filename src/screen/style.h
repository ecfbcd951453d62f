// The launcher's metrics beside its palette, in design units: corner radii, borders, paddings
// and the sizes that several parts of the screen share (as Dear ImGui keeps them in ImGuiStyle).
// Where a part is placed stays with the part that draws it, next to the regions of ui/layout.h.
#pragma once

namespace talmora::screen {

struct Style {
  // Corner radii.
  double panel_radius = 12;  // the hero panel, the panels drawn over it, the status card
  double pill_radius = 13;   // the environment pill and the hero's badge
  double news_radius = 9;    // the news strip while there is no news
  double button_radius = 7;
  double focus_radius = 4;  // the focus ring inside a button
  double bar_radius = 2;    // the progress bar's track and fill

  double border = 1;          // of the status card and of buttons; rules are as thick
  double focus_inset = 3;     // from a button's edge to its focus ring
  double panel_padding = 28;  // from the hero panel's edge to the text of a panel over it
  double card_padding = 26;   // from the status card's edge to its text
  double label_padding = 9;   // a button label's room at each end when it must be shortened
  double news_padding = 22;   // from a news card's edge to its text
  double dot_size = 6;        // the dot before a badge's text

  // The progress bar, and its moving segment while the total size is not known: it steps
  // segment_step units a tick and starts again after segment_steps ticks.
  double bar_height = 5;
  double segment_width = 100;
  double segment_step = 12;
  int segment_steps = 20;

  // Text sizes.
  double panel_title_size = 23;  // "Launcher settings", "Installation details"
  double panel_note_size = 13;   // the line under a panel's title
  double section_size = 11;      // "ENVIRONMENT", "INSTALLATION", "FROM THE FRONTIER"
  double label_size = 14;        // button labels
  double primary_label_size = 17;
};

inline constexpr Style kStyle{};

}  // namespace talmora::screen
