// The branding assets compiled into the launcher: the two faces of Open Sans (Regular 400,
// SemiBold 600, from Debian's fonts-open-sans at build time), the emblem (PNG) and the key art
// (WebP) made by assets/generator. No file is looked up at run time.
#pragma once

#include <cstdint>
#include <span>

namespace talmora::branding {

std::span<const uint8_t> RegularFont();
std::span<const uint8_t> BoldFont();
std::span<const uint8_t> EmblemPng();
std::span<const uint8_t> KeyArtWebp();

}  // namespace talmora::branding
