/*
 * Supplies an empty RestrictLibrarySearch, so main needs no platform check.
 */
#include "platform/library_search.h"

namespace talmora::platform {

void RestrictLibrarySearch() {}

}  // namespace talmora::platform
