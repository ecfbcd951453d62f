#include "render/pixel_memory.h"

#include <sys/mman.h>

#include <cstdlib>

namespace talmora::render {
namespace {

constexpr size_t kHugePage = size_t{2} << 20;

size_t RoundUp(size_t value, size_t step) { return (value + step - 1) / step * step; }

// Whole huge pages: a tail of small pages would fault page by page again (a 1200 × 780 frame is
// 3.6 MiB, so nearly half of it would be in small pages). It costs less than a huge page.
size_t MappedLength(size_t bytes) { return RoundUp(bytes, kHugePage); }

}  // namespace

void* AllocatePixels(size_t bytes) {
  if (!kLargeImagesMapped || bytes < kHugePage) {
    void* memory = std::malloc(bytes == 0 ? 1 : bytes);
    if (memory == nullptr) throw std::bad_alloc();
    return memory;
  }
  const size_t length = MappedLength(bytes);
  // One huge page more than needed, then the ends cut off so that the start is aligned.
  void* mapped = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto first = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t start = RoundUp(first, kHugePage);
  if (start > first) ::munmap(mapped, start - first);
  const uintptr_t end = first + length + kHugePage;
  if (end > start + length) ::munmap(reinterpret_cast<void*>(start + length), end - start - length);
  ::madvise(reinterpret_cast<void*>(start), length, MADV_HUGEPAGE);  // a hint: never an error
  return reinterpret_cast<void*>(start);
}

void FreePixels(void* memory, size_t bytes) {
  if (memory == nullptr) return;
  if (!kLargeImagesMapped || bytes < kHugePage) {
    std::free(memory);
    return;
  }
  ::munmap(memory, MappedLength(bytes));
}

}  // namespace talmora::render
