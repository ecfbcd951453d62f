// Memory for image pixels. An image of a window's size is megabytes that are written once, and
// on a virtual machine the first touch of fresh memory costs about as much as drawing on it,
// once per 4 KiB page: a large image is therefore mapped at a 2 MiB boundary and marked for
// transparent huge pages, so that its first touch faults once per 2 MiB. (Where the system gives
// no huge pages the mark is ignored and the memory is ordinary.) Smaller images come from the
// heap. Safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace talmora::render {

// Under AddressSanitizer every image comes from the heap, where its bounds are checked.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kLargeImagesMapped = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kLargeImagesMapped = false;
#else
inline constexpr bool kLargeImagesMapped = true;
#endif
#else
inline constexpr bool kLargeImagesMapped = true;
#endif

// Never null: an allocation that fails throws std::bad_alloc, as operator new does.
void* AllocatePixels(size_t bytes);
void FreePixels(void* memory, size_t bytes);

template <typename T>
struct PixelAllocator {
  using value_type = T;
  PixelAllocator() = default;
  template <typename U>
  PixelAllocator(const PixelAllocator<U>&) {}
  T* allocate(size_t count) { return static_cast<T*>(AllocatePixels(count * sizeof(T))); }
  void deallocate(T* memory, size_t count) { FreePixels(memory, count * sizeof(T)); }
  bool operator==(const PixelAllocator&) const = default;
};

using PixelBytes = std::vector<uint8_t, PixelAllocator<uint8_t>>;

}  // namespace talmora::render
