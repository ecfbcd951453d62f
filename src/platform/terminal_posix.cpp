/*
 * Answers from the descriptor of standard output alone, holding no state.
 */
#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace talmora::platform {

void UseParentConsole() {}

bool StandardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

bool StandardOutputTakesSequences() { return StandardOutputIsTerminal(); }

std::optional<int> StandardOutputColumns() {
  winsize size{};
  // Zero columns means the terminal does not know its width.
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return std::nullopt;
}

}  // namespace talmora::platform
