/*
 * Paints the status card from top to bottom: border and panel, badge with heading and message, the
 * facts, then the progress bar if one is due, and the closing line. Everything sits in one text
 * column derived from the card's rectangle and padding, with the facts' values in a second column.
 * The progress part takes the place of the second fact, so both depend on the same ShowsProgress
 * test. Nothing is kept between calls; the bar's movement comes from the tick passed in.
 */
#include "screen/status_card.h"

#include <algorithm>

#include "screen/palette.h"
#include "screen/style.h"
#include "ui/layout.h"
#include "ui/screen_text.h"

namespace talmora::screen {
namespace {

// The card's text column.
constexpr double kCardLeft = ui::kStatusCard.x + kStyle.card_padding;
constexpr double kCardWidth = ui::kStatusCard.width - 2 * kStyle.card_padding;
// The values' column of the fact rows.
constexpr double kValueLeft = 1050;
// What is left from the values' start to the text column's right edge.
constexpr double kValueWidth = kCardLeft + kCardWidth - kValueLeft;

render::Rgba ToneColour(ui::Tone tone) {
  switch (tone) {
    case ui::Tone::kReady: return colorReady;
    case ui::Tone::kAttention: return colorAttention;
    // Accent leaves the switch for the common return, which also covers a value outside the named
    // tones.
    case ui::Tone::kAccent: break;
  }
  return colorAccent;
}

void Frame(const render::Canvas& c) {
  // A border as wide as Border: the panel drawn over a box of the border's colour.
  const ui::DesignRect card = ui::kStatusCard;
  c.Box(card, kStyle.panel_radius, colorBorder);
  const double b = kStyle.border;
  // The radius shrinks with the inset, 12 - 1 = 11, so the border stays equally thick round the
  // corners.
  c.Box(card.x + b, card.y + b, card.width - 2 * b, card.height - 2 * b, kStyle.panel_radius - b,
        colorPanel);
}

void Headline(const render::Canvas& c, const ui::View& view) {
  const ui::Badge badge = ui::StatusBadge(view);
  const render::Rgba colour = ToneColour(badge.tone);
  c.Box(kCardLeft + 1, 141, kStyle.dot_size, kStyle.dot_size, kStyle.dot_size / 2, colour);
  c.Fitted(kCardLeft + 15, 149, kCardWidth - 15, 10, true, badge.text, colour);
  c.Fitted(kCardLeft, 197, kCardWidth, 27, true, view.Heading(), colorText);
  c.Wrapped(kCardLeft, 228, kCardWidth, 2, view.Message(), colorSecondary);
  c.Box(kCardLeft, 276, kCardWidth, kStyle.border, 0, colorBorder);
}

void Facts(const render::Canvas& c, const ui::View& view) {
  const ui::Fact first = ui::FirstFact(view);
  c.Fitted(kCardLeft, 308, kValueLeft - kCardLeft - 10, 12, false, first.label, colorSecondary);
  c.Fitted(kValueLeft, 308, kValueWidth, 14, true, first.value, colorText);
  // The bar at 329 and its notes at 361 need the room of the row at 337.
  if (ui::ShowsProgress(view)) return;
  const ui::Fact second = ui::SecondFact(view);
  c.Text(kCardLeft, 337, 12, false, second.label, colorMuted);
  c.Fitted(kValueLeft, 337, kValueWidth, 12, false, second.value, colorSecondary);
}

void Progress(const render::Canvas& c, const ui::View& view, int64_t tick) {
  constexpr double kTop = 329;
  c.Box(kCardLeft, kTop, kCardWidth, kStyle.bar_height, kStyle.bar_radius, colorBorder);
  if (view.Total < 1) {
    // The offset wraps: tick 25 gives 5 * 12 = 60 units. The last step is 19 * 12 = 228, so the
    // segment reaches at most 328 units into the track.
    const double step = static_cast<double>(tick % kStyle.segment_steps) * kStyle.segment_step;
    c.Box(kCardLeft + step, kTop, kStyle.segment_width, kStyle.bar_height, kStyle.bar_radius,
          colorAccent);
  } else {
    // Total is at least 1 here, so the division is sound. The clamp keeps the fill within the
    // track: 150 done of 100 draws a full bar, not one and a half.
    const double done = std::clamp(static_cast<double>(view.Done) / view.Total, 0.0, 1.0);
    c.Box(kCardLeft, kTop, done * kCardWidth, kStyle.bar_height, kStyle.bar_radius, colorAccent);
  }
  c.Fitted(kCardLeft, 361, 200, 12, false, ui::ProgressNote(view), colorSecondary);
  c.Fitted(1018, 361, kCardLeft + kCardWidth - 1018, 12, false, ui::RemainingNote(view),
           colorSecondary);
}

}  // namespace

void DrawStatusCard(const render::Canvas& c, const ui::View& view, int64_t tick) {
  Frame(c);
  Headline(c, view);
  Facts(c, view);
  if (ui::ShowsProgress(view)) Progress(c, view, tick);
  c.Fitted(kCardLeft, 505, kCardWidth, 11, false, ui::Reassurance(view), colorMuted);
}

}  // namespace talmora::screen
