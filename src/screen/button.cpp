/*
 * Paints one button from back to front: border, fill, focus ring, then its text. DrawButton first
 * settles the border, fill and label colours through a series of overrides in which a later step
 * wins, so their order matters. It then hands the content to Article for a news card or to Label
 * for the other roles.
 */
#include "screen/button.h"

#include <string>

#include "screen/palette.h"
#include "screen/style.h"
#include "ui/layout.h"
#include "ui/screen_text.h"

namespace talmora::screen {
namespace {

using render::Canvas;
using ui::View;

// A news card's post: its date, title and summary instead of a label.
void Article(const Canvas& c, const ui::DesignRect& r, const news::Item& item) {
  // The vertical offsets are fixed from the top of the card and ignore its height. The date has
  // 148 units of room starting 170 from the right edge, which leaves 22 free.
  const double pad = kStyle.news_padding;
  c.Text(r.x + pad, r.y + 25, 9, true, ui::kArticleKicker, colorAccent);
  c.Fitted(r.x + r.width - 170, r.y + 25, 148, 10, false, item.Date, colorSecondary);
  c.Fitted(r.x + pad, r.y + 56, r.width - 75, 19, true, item.Title, colorText);
  c.Fitted(r.x + pad, r.y + 87, r.width - 2 * pad, 12, false, item.Summary, colorSecondary);
  c.Text(r.x + r.width - 38, r.y + 59, 22, false, ui::kArticleArrow, colorSecondary);
}

// The label centred, or shortened to fit between the paddings.
void Label(const Canvas& c, const ui::DesignRect& r, const std::string& text, bool bold,
           Rgba colour) {
  const double size = bold ? kStyle.primary_label_size : kStyle.label_size;
  const double lw = c.Advance(size, bold, text);
  // The baseline sits 0.35 of the text size below the middle: a height of 40 and a size of 20 put
  // it at r.y + 27.
  const double baseline = r.y + r.height * 0.5 + 0.35 * size;
  const double room = r.width - 2 * kStyle.label_padding;
  // When the label exactly fills the room, both branches start at the same x, so it does not jump
  // as it grows.
  if (lw > room) {
    c.Fitted(r.x + kStyle.label_padding, baseline, room, size, bold, text, colour);
  } else {
    c.Text(r.x + (r.width - lw) * 0.5, baseline, size, bold, text, colour);
  }
}

}  // namespace

void DrawButton(const Canvas& c, ui::Button index, bool focused, bool hovered, bool pressed,
                const View& view) {
  if (!view.Visible(index)) return;
  const ui::DesignRect r = ui::designButtons(view)[ui::Index(index)];
  const bool enabled = view.Enabled(index);
  const ui::Button p = view.primary();
  const ui::Role role = ui::ControlOf(index).role;
  Rgba border = colorBorder, fill = colorPanel, label = colorText;
  // Play loses its panel colours whenever another button is the primary one, whatever its role.
  const bool quiet =
      role == ui::Role::kQuiet || (index == ui::Button::kPlay && p != ui::Button::kPlay);
  if (quiet) border = fill = colorBackground;
  if (!enabled) label = colorMuted;
  // Overrides the quiet and disabled colours above, so a disabled primary button keeps a look of
  // its own.
  if (index == p) {
    if (enabled) {
      border = fill = colorAccent;
      label = colorBackground;
    } else {
      border = fill = colorPrimaryDisabled;
      label = colorSecondary;
    }
  }
  if (enabled && hovered) {
    border = colorAccent;
    if (index != p) fill = colorHoverFill;
  }
  // Comes after hover so that the pressed fill wins, while a hovered button keeps its accent
  // border.
  if (enabled && pressed) fill = colorPressedFill;
  // The border is the fill drawn over a box of the border's colour, Border narrower each side;
  // the focus ring likewise inside it.
  const double b = kStyle.border, inset = kStyle.focus_inset;
  c.Box(r, kStyle.button_radius, border);
  c.Box(r.x + b, r.y + b, r.width - 2 * b, r.height - 2 * b, kStyle.button_radius - b, fill);
  // The ring is an accent box with a smaller box of the final fill over it, so it must follow the
  // colour choices and precede the text it would otherwise cover.
  if (enabled && focused) {
    c.Box(r.x + inset, r.y + inset, r.width - 2 * inset, r.height - 2 * inset, kStyle.focus_radius,
          colorAccent);
    c.Box(r.x + inset + b, r.y + inset + b, r.width - 2 * (inset + b), r.height - 2 * (inset + b),
          kStyle.focus_radius - b, fill);
  }
  if (role == ui::Role::kArticle) {
    Article(c, r, ui::ArticleOf(index, view));
    return;
  }
  // Applied last, so a selected choice has an accent label even when disabled.
  if (role == ui::Role::kChoice && view.Selected(index)) label = colorAccent;
  Label(c, r, ui::buttonLabel(index, view), index == p, label);
}

}  // namespace talmora::screen
