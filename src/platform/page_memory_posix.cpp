#include "platform/page_memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace talmora::platform {

void* MapHugePages(size_t length) {
  // One huge page more than needed, then the ends cut off so that the start is aligned.
  void* mapped = ::mmap(nullptr, length + kHugePageSize, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto first = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t start = (first + kHugePageSize - 1) / kHugePageSize * kHugePageSize;
  if (start > first) ::munmap(mapped, start - first);
  const uintptr_t end = first + length + kHugePageSize;
  if (end > start + length) ::munmap(reinterpret_cast<void*>(start + length), end - start - length);
  ::madvise(reinterpret_cast<void*>(start), length, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(start);
}

void UnmapPages(void* memory, size_t length) {
  if (memory != nullptr) ::munmap(memory, length);
}

}  // namespace talmora::platform
