// The renderer's one UTF-8 codec: texts arrive as UTF-8 and are laid out as code points, and
// what is cut from them (wrapped lines, shortened labels, the details box) goes back to UTF-8.
// Pure; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace talmora::render {

// UTF-8 to code points; a byte that does not begin a well-formed sequence (truncated, overlong,
// a surrogate, beyond U+10FFFF) becomes U+FFFD.
std::u32string DecodeUtf8(std::string_view text);

// Code points to UTF-8, one to four bytes each; a surrogate or a value beyond U+10FFFF becomes
// U+FFFD.
std::string EncodeUtf8(std::u32string_view text);

}  // namespace talmora::render
