// The panels drawn over the hero panel's key art: the launcher's settings and the installation
// details (whose diagnostics the details box then shows over it, scrollable). Their buttons are
// drawn with the others.
#pragma once

#include "render/canvas.h"
#include "ui/view.h"

namespace talmora::screen {

void DrawSettingsPanel(const render::Canvas& c, const ui::View& view);
void DrawDetailsPanel(const render::Canvas& c, const ui::View& view);

}  // namespace talmora::screen
