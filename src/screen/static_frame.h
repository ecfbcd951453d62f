// The part of every frame that depends only on the client size: the background, the emblem and
// the wordmark, the key art in the hero panel (cropped to its shape, shaded toward the
// background, with rounded corners), the hero's badge and taglines, and the two rules. It is
// drawn once per size (and kept on disk by the frame cache); every frame starts as a copy of it.
#pragma once

#include <functional>

#include "render/faces.h"
#include "render/image.h"
#include "ui/layout.h"

namespace talmora::screen {

// `layout` is the one for width × height; `emblem` and `art` are the branding pictures (an
// empty picture draws nothing). The key art is scaled on a thread of its own while this one
// paints the rest (scaling is most of the work); `meanwhile`, when given, runs on this thread
// before it waits for the scaled art.
render::Image DrawStaticFrame(render::Faces& faces, int width, int height, const ui::Layout& layout,
                              const render::Image& emblem, const render::Image& art,
                              const std::function<void()>& meanwhile = {});

}  // namespace talmora::screen
