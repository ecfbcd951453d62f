#include "platform/command_line.h"

namespace talmora::platform {

std::string QuoteArgument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(argument);
  }
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count only before a quote: there each one is written twice and the quote once
    // more behind a backslash of its own.
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    quoted.push_back(c);
    backslashes = 0;
  }
  quoted.append(backslashes * 2, '\\');  // they stand before the closing quote
  quoted.push_back('"');
  return quoted;
}

std::string CommandLine(std::string_view program, const std::vector<std::string>& args) {
  const bool quoted = program.empty() || program.find_first_of(" \t") != std::string_view::npos;
  std::string line;
  if (quoted) line.push_back('"');
  line.append(program);
  if (quoted) line.push_back('"');
  for (const auto& arg : args) {
    line.push_back(' ');
    line.append(QuoteArgument(arg));
  }
  return line;
}

}  // namespace talmora::platform
