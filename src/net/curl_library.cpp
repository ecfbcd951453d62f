/*
 * Opens libcurl at run time and fills a table of its functions, so that nothing here calls the
 * library through a link-time symbol. LoadCurl triggers the work on its first call and hands out a
 * pointer to one shared table. An empty error text is the sign of success throughout.
 */
#include "net/curl_library.h"

#include <mutex>

#include "platform/shared_library.h"

namespace talmora::net {
namespace {

struct Loaded {
  CurlLibrary library{};
  std::string error;
};

// The target's own type drives the cast, so a table member must be declared with the signature of
// the symbol named here.
template <typename Function>
bool Find(void* handle, const char* name, Function& target, std::string& error) {
  target = reinterpret_cast<Function>(platform::FindSymbol(handle, name));
  if (target == nullptr) error = std::string("libcurl has no ") + name;
  return target != nullptr;
}

Loaded Load() {
  Loaded loaded;
  auto opened = platform::LoadSharedLibrary("libcurl.so.4");
  if (!opened) {
    loaded.error = opened.error().message();
    return loaded;
  }
  // The table's pointers lead into the loaded library, so it has to stay loaded for as long as
  // they may be called.
  void* handle = *opened;
  CurlLibrary& l = loaded.library;
  std::string& e = loaded.error;
  // The chain stops at the first missing symbol, whose name stays in the error; later members
  // remain null from the value-initialised table.
  const bool found = Find(handle, "curl_global_init", l.global_init, e) &&
                     Find(handle, "curl_easy_init", l.easy_init, e) &&
                     Find(handle, "curl_easy_cleanup", l.easy_cleanup, e) &&
                     Find(handle, "curl_easy_reset", l.easy_reset, e) &&
                     Find(handle, "curl_easy_setopt", l.easy_setopt, e) &&
                     Find(handle, "curl_easy_getinfo", l.easy_getinfo, e) &&
                     Find(handle, "curl_easy_strerror", l.easy_strerror, e) &&
                     Find(handle, "curl_multi_init", l.multi_init, e) &&
                     Find(handle, "curl_multi_cleanup", l.multi_cleanup, e) &&
                     Find(handle, "curl_multi_add_handle", l.multi_add_handle, e) &&
                     Find(handle, "curl_multi_remove_handle", l.multi_remove_handle, e) &&
                     Find(handle, "curl_multi_perform", l.multi_perform, e) &&
                     Find(handle, "curl_multi_poll", l.multi_poll, e) &&
                     Find(handle, "curl_multi_info_read", l.multi_info_read, e) &&
                     Find(handle, "curl_slist_append", l.slist_append, e) &&
                     Find(handle, "curl_slist_free_all", l.slist_free_all, e);
  if (found && l.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) e = "libcurl failed to initialise";
  return loaded;
}

}  // namespace

// The static local is initialised once even when threads race to be first. A failure is kept as
// well: later calls return the same error without trying again.
Result<const CurlLibrary*> LoadCurl() {
  static const Loaded loaded = Load();
  if (!loaded.error.empty()) return Fail("HTTP client unavailable: " + loaded.error);
  return &loaded.library;
}

}  // namespace talmora::net
