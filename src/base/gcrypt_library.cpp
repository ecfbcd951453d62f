#include "base/gcrypt_library.h"

#include <gcrypt.h>

#include <cstdarg>
#include <cstdio>
#include <stdexcept>

namespace talmora {
namespace {

// The library's notes would otherwise reach the programs' standard error between their own
// lines: on Windows its random gatherer says "NOTE: you should run 'diskperf -y' ..." when the
// system keeps no disk statistics, once per process, and a launcher's error must stay its one
// line. What it reports as an error or worse still goes to standard error, as without a handler.
void LogLibraryMessage(void*, int level, const char* format, va_list arguments) {
  if (level == GCRY_LOG_CONT || level == GCRY_LOG_INFO || level == GCRY_LOG_DEBUG) return;
  std::vfprintf(stderr, format, arguments);
}

}  // namespace

void RequireGcrypt() {
  static const bool ready = [] {
    // A library older than the headers we were built with: nothing sensible can continue.
    if (gcry_check_version(GCRYPT_VERSION) == nullptr) {
      throw std::runtime_error("libgcrypt " GCRYPT_VERSION " or later required");
    }
    gcry_set_log_handler(LogLibraryMessage, nullptr);
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  (void)ready;
}

}  // namespace talmora
