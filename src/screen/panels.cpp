#include "screen/panels.h"

#include "screen/palette.h"
#include "screen/style.h"
#include "ui/layout.h"

namespace talmora::screen {
namespace {

// The panels' text column.
constexpr double kLeft = ui::kHeroPanel.x + kStyle.panel_padding;
constexpr double kWidth = ui::kHeroPanel.width - 2 * kStyle.panel_padding;

void Panel(const render::Canvas& c, std::string_view title, std::string_view note) {
  c.box(ui::kHeroPanel, kStyle.panel_radius, colorPanel);
  c.text(kLeft, 150, kStyle.panel_title_size, true, title, colorText);
  c.text(kLeft, 180, kStyle.panel_note_size, false, note, colorSecondary);
}

}  // namespace

void DrawSettingsPanel(const render::Canvas& c, const ui::View& view) {
  Panel(c, "Launcher settings", "Manage your installation and choose a game environment.");
  c.text(kLeft, 217, kStyle.section_size, true, "ENVIRONMENT", colorAccent);
  c.box(kLeft, 296, kWidth, kStyle.border, 0, colorBorder);
  c.text(kLeft, 390, kStyle.section_size, true, "INSTALLATION", colorAccent);
  c.fitted(false, view.InstallDir, kLeft, 418, kWidth, 13, colorSecondary);
  c.fitted(false, view.AuxNote, kLeft, 449, kWidth, 12, colorAttention);
  c.text(kLeft, 495, 12, false, "Identical verified builds are shared across environments.",
         colorMuted);
}

void DrawDetailsPanel(const render::Canvas& c, const ui::View& view) {
  Panel(c, "Installation details", "Diagnostic information · scrollable, Ctrl+C copies");
  c.wrapped(view.Diagnostics(), 12, kLeft, 218, kWidth, colorSecondary);
}

}  // namespace talmora::screen
