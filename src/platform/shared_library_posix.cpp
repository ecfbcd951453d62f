/*
 * Wraps the POSIX dynamic loader; symbol lookups take the handle that loading returned.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

namespace talmora::platform {

Result<void*> LoadSharedLibrary(const std::string& name) {
  // RTLD_NOW resolves undefined functions here, so a missing one fails the load, not a later call.
  void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = ::dlerror();
    return Fail(Error(reason != nullptr ? reason : name + " cannot be loaded"));
  }
  return handle;
}

void* FindSymbol(void* library, const char* symbol) { return ::dlsym(library, symbol); }

}  // namespace talmora::platform
