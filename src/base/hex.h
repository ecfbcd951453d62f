// Hexadecimal text: written in lower case, read in either case.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace talmora {

std::string HexEncode(std::span<const uint8_t> bytes);
// The decoded bytes, or nothing when the text has an odd length or a non-hexadecimal character.
std::optional<std::vector<uint8_t>> HexDecode(std::string_view text);

}  // namespace talmora
