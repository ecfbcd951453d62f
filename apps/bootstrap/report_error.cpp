/*
 * Writes the message to standard error first, so it is already out while the box waits for its
 * click.
 */
#include "report_error.h"

#include <iostream>

#include "platform/message_box.h"

namespace talmora::bootstrap {

void reportError(const Error& error, bool desktop_start) {
  std::cerr << error.message() << std::endl;
  if (desktop_start && platform::DesktopAvailable())
    (void)platform::ShowErrorBox("Talmora Launcher", error.message());
}

}  // namespace talmora::bootstrap
