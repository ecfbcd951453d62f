// A Windows program receives one command line, not a list of arguments, and its C runtime
// splits it again (CommandLineToArgvW's rules). These build the line so that each argument
// arrives unchanged, whatever spaces, quotes or backslashes it holds. Pure; the Windows process
// start uses them, and they are tested on every system.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace talmora::platform {

// One argument as the splitting rules read it back: unchanged when it has no space, tab, line
// break or quote and is not empty; else in quotes, with a quote escaped by a backslash and the
// backslashes before a quote or the closing quote doubled.
std::string QuoteArgument(std::string_view argument);

// The program's path (quoted when it holds a space or a tab, or is empty; its own rules know no
// escapes), then each argument quoted, all separated by one space.
std::string CommandLine(std::string_view program, const std::vector<std::string>& args);

}  // namespace talmora::platform
