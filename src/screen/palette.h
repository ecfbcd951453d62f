// The launcher's nine colours, and the three extra button fills; its metrics are in style.h.
#pragma once

#include "render/image.h"

namespace talmora::screen {

using render::Rgba;

inline constexpr Rgba colorBackground{12, 17, 24, 255};
inline constexpr Rgba colorPanel{20, 28, 37, 255};
inline constexpr Rgba colorBorder{40, 51, 62, 255};
inline constexpr Rgba colorText{238, 238, 240, 255};
inline constexpr Rgba colorSecondary{154, 168, 181, 255};
inline constexpr Rgba colorMuted{132, 149, 164, 255};
inline constexpr Rgba colorAccent{137, 217, 223, 255};
inline constexpr Rgba colorReady{145, 207, 178, 255};
inline constexpr Rgba colorAttention{231, 188, 128, 255};

inline constexpr Rgba colorPrimaryDisabled{34, 48, 57, 255};
inline constexpr Rgba colorHoverFill{28, 43, 54, 255};
inline constexpr Rgba colorPressedFill{73, 140, 152, 255};

}  // namespace talmora::screen
