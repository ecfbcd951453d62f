#include <malloc.h>

#include <cstring>

#include "platform/page_memory.h"

namespace talmora::platform {

// Large pages need a privilege a user rarely holds; aligned memory of the same shape is what
// the callers rely on.
void* MapHugePages(size_t length) {
  void* memory = ::_aligned_malloc(length, kHugePageSize);
  if (memory != nullptr) std::memset(memory, 0, length);
  return memory;
}

void UnmapPages(void* memory, size_t) { ::_aligned_free(memory); }

}  // namespace talmora::platform
