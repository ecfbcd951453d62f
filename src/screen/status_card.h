// The status card right of the hero panel: badge, heading and message, the fact rows, the
// progress bar while an operation runs, and the reassurance line at its foot. Its buttons are
// drawn with the others. Every text comes from ui/screen_text.h; this file only places them.
#pragma once

#include <cstdint>

#include "render/canvas.h"
#include "ui/view.h"

namespace talmora::screen {

// `tick` moves the progress bar's segment while the total size is not known.
void DrawStatusCard(const render::Canvas& c, const ui::View& view, int64_t tick);

}  // namespace talmora::screen
