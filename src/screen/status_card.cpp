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
constexpr double kValueWidth = kCardLeft + kCardWidth - kValueLeft;

render::Rgba ToneColour(ui::Tone tone) {
  switch (tone) {
    case ui::Tone::Ready: return colorReady;
    case ui::Tone::Attention: return colorAttention;
    case ui::Tone::Accent: break;
  }
  return colorAccent;
}

void Frame(const render::Canvas& c) {
  // A border as wide as Border: the panel drawn over a box of the border's colour.
  const ui::DesignRect card = ui::kStatusCard;
  c.box(card, kStyle.panel_radius, colorBorder);
  const double b = kStyle.border;
  c.box(card.x + b, card.y + b, card.width - 2 * b, card.height - 2 * b, kStyle.panel_radius - b,
        colorPanel);
}

void Headline(const render::Canvas& c, const ui::View& view) {
  const ui::Badge badge = ui::StatusBadge(view);
  const render::Rgba colour = ToneColour(badge.tone);
  c.box(kCardLeft + 1, 141, kStyle.dot_size, kStyle.dot_size, kStyle.dot_size / 2, colour);
  c.fitted(kCardLeft + 15, 149, kCardWidth - 15, 10, true, badge.text, colour);
  c.fitted(kCardLeft, 197, kCardWidth, 27, true, view.Heading(), colorText);
  c.wrapped(kCardLeft, 228, kCardWidth, 2, view.Message(), colorSecondary);
  c.box(kCardLeft, 276, kCardWidth, kStyle.border, 0, colorBorder);
}

void Facts(const render::Canvas& c, const ui::View& view) {
  const ui::Fact first = ui::FirstFact(view);
  c.fitted(kCardLeft, 308, kValueLeft - kCardLeft - 10, 12, false, first.label, colorSecondary);
  c.fitted(kValueLeft, 308, kValueWidth, 14, true, first.value, colorText);
  if (ui::ShowsProgress(view)) return;
  const ui::Fact second = ui::SecondFact(view);
  c.text(kCardLeft, 337, 12, false, second.label, colorMuted);
  c.fitted(kValueLeft, 337, kValueWidth, 12, false, second.value, colorSecondary);
}

void Progress(const render::Canvas& c, const ui::View& view, int64_t tick) {
  constexpr double kTop = 329;
  c.box(kCardLeft, kTop, kCardWidth, kStyle.bar_height, kStyle.bar_radius, colorBorder);
  if (view.Total < 1) {
    const double step = static_cast<double>(tick % kStyle.segment_steps) * kStyle.segment_step;
    c.box(kCardLeft + step, kTop, kStyle.segment_width, kStyle.bar_height, kStyle.bar_radius,
          colorAccent);
  } else {
    const double done = std::clamp(static_cast<double>(view.Done) / view.Total, 0.0, 1.0);
    c.box(kCardLeft, kTop, done * kCardWidth, kStyle.bar_height, kStyle.bar_radius, colorAccent);
  }
  c.fitted(kCardLeft, 361, 200, 12, false, ui::ProgressNote(view), colorSecondary);
  c.fitted(1018, 361, kCardLeft + kCardWidth - 1018, 12, false, ui::RemainingNote(view),
           colorSecondary);
}

}  // namespace

void DrawStatusCard(const render::Canvas& c, const ui::View& view, int64_t tick) {
  Frame(c);
  Headline(c, view);
  Facts(c, view);
  if (ui::ShowsProgress(view)) Progress(c, view, tick);
  c.fitted(kCardLeft, 505, kCardWidth, 11, false, ui::Reassurance(view), colorMuted);
}

}  // namespace talmora::screen
