// Memory straight from the system's pages, for buffers large enough that how their pages are
// first touched matters (images of a window's size). Safe from any thread.
#pragma once

#include <cstddef>

namespace talmora::platform {

inline constexpr size_t kHugePageSize = size_t{2} << 20;

// `length` bytes (a multiple of kHugePageSize), zeroed, starting at a kHugePageSize boundary and
// marked for transparent huge pages where the system has them (a hint: never an error). Null
// when the system has no memory to give.
void* MapHugePages(size_t length);
// Returns what MapHugePages gave, with the same length.
void UnmapPages(void* memory, size_t length);

}  // namespace talmora::platform
