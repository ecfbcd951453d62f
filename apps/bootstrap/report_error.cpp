#include "report_error.h"

#include <iostream>

#include "platform/message_box.h"

namespace talmora::bootstrap {

void reportError(const Error& error) {
  std::cerr << error.message() << std::endl;
  if (platform::DesktopAvailable())
    (void)platform::ShowErrorBox("Talmora Launcher", error.message());
}

}  // namespace talmora::bootstrap
