/*
 * Paints the settings and details panels, each an opaque box over the whole hero panel with text
 * on it. Both start from the same base of box, title and note, then add their own lines in one
 * shared text column. The box has to come first, since whatever is drawn later covers what is
 * already on the canvas.
 */
#include "screen/panels.h"

#include "screen/palette.h"
#include "screen/style.h"
#include "ui/layout.h"
#include "ui/screen_text.h"

namespace talmora::screen {
namespace {

// The panels' text column.
constexpr double kPanelLeft = ui::kHeroPanel.x + kStyle.panel_padding;
constexpr double kPanelWidth = ui::kHeroPanel.width - 2 * kStyle.panel_padding;

void Panel(const render::Canvas& c, std::string_view title, std::string_view note) {
  c.Box(ui::kHeroPanel, kStyle.panel_radius, colorPanel);
  c.Text(kPanelLeft, 150, kStyle.panel_title_size, true, title, colorText);
  c.Text(kPanelLeft, 180, kStyle.panel_note_size, false, note, colorSecondary);
}

}  // namespace

void DrawSettingsPanel(const render::Canvas& c, const ui::View& view) {
  Panel(c, ui::kSettingsTitle, ui::kSettingsNote);
  c.Text(kPanelLeft, 217, kStyle.section_size, true, ui::kEnvironmentSection, colorAccent);
  // What the environments share, on their heading's line, flush right.
  const double shared = c.Advance(12, false, ui::kSharedBuildsNote);
  // The start is the column's right edge less the measured width, so size and weight must be the
  // same in the Advance call and here, or the note misses the edge.
  c.Text(kPanelLeft + kPanelWidth - shared, 217, 12, false, ui::kSharedBuildsNote, colorMuted);
  c.Box(kPanelLeft, 296, kPanelWidth, kStyle.border, 0, colorBorder);
  c.Text(kPanelLeft, 389, kStyle.section_size, true, ui::kDownloadLimitSection, colorAccent);
  // The folder on its heading's line, after the heading.
  const double heading = c.Advance(kStyle.section_size, true, ui::kInstallationSection) + 16;
  c.Text(kPanelLeft, 474, kStyle.section_size, true, ui::kInstallationSection, colorAccent);
  // The heading's width already includes the gap of 16, and taking it off the column's width keeps
  // the folder's end at the column's right edge.
  c.Fitted(kPanelLeft + heading, 474, kPanelWidth - heading, 13, false, view.InstallDir,
           colorSecondary);
  c.Fitted(kPanelLeft, 500, kPanelWidth, 12, false, view.AuxNote, colorAttention);
}

void DrawDetailsPanel(const render::Canvas& c, const ui::View& view) {
  Panel(c, ui::kDetailsTitle, ui::kDetailsNote);
  c.Wrapped(kPanelLeft, 218, kPanelWidth, 12, view.Diagnostics(), colorSecondary);
}

}  // namespace talmora::screen
