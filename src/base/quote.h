// Quoting as "%q" prints a value: double quotes, backslash escapes for quotes, backslashes and
// anything that is not printable, "\x" escapes for bytes that are not valid UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace talmora {

std::string Quote(std::string_view text);

}  // namespace talmora
