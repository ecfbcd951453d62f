// One of the sixteen buttons as the view shows it: its rectangle from the layout, its colours
// from its role (primary, quiet, disabled) and its state (hovered, pressed, focused), and its
// label centred (or shortened to fit) or, for a news card, the article's date, title and
// summary. The rectangle is the one hit testing uses.
#pragma once

#include "render/canvas.h"
#include "ui/control.h"
#include "ui/view.h"

namespace talmora::screen {

// Draws nothing for a button the view does not show.
void DrawButton(const render::Canvas& c, ui::Button index, bool focused, bool hovered, bool pressed,
                const ui::View& view);

}  // namespace talmora::screen
