#include "render/pixel_memory.h"

#include <cstdlib>

#include "platform/page_memory.h"

namespace talmora::render {
namespace {

using platform::kHugePageSize;

size_t RoundUp(size_t value, size_t step) { return (value + step - 1) / step * step; }

// Whole huge pages: a tail of small pages would fault page by page again (a 1200 × 780 frame is
// 3.6 MiB, so nearly half of it would be in small pages). It costs less than a huge page.
size_t MappedLength(size_t bytes) { return RoundUp(bytes, kHugePageSize); }

}  // namespace

void* AllocatePixels(size_t bytes) {
  if (!kLargeImagesMapped || bytes < kHugePageSize) {
    void* memory = std::malloc(bytes == 0 ? 1 : bytes);
    if (memory == nullptr) throw std::bad_alloc();
    return memory;
  }
  void* memory = platform::MapHugePages(MappedLength(bytes));
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

void FreePixels(void* memory, size_t bytes) {
  if (memory == nullptr) return;
  if (!kLargeImagesMapped || bytes < kHugePageSize) {
    std::free(memory);
    return;
  }
  platform::UnmapPages(memory, MappedLength(bytes));
}

}  // namespace talmora::render
