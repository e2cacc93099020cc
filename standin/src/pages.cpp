#include "pages.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <malloc.h>
#else
#include <sys/mman.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define STANDIN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define STANDIN_ASAN 1
#endif
#endif

namespace standin::detail {

struct Slab {
  size_t live;  // arrays in the slab not yet released
  size_t used;  // bytes handed out, this header included
};

namespace {

constexpr size_t kAlignment = 16;  // of every slab allocation, as malloc's
constexpr size_t kSlabHeaderBytes = (sizeof(Slab) + kAlignment - 1) / kAlignment * kAlignment;

Slab* currentSlab = nullptr;  // the slab that new small arrays come from

bool plainMalloc() {
#if defined(STANDIN_ASAN)
  return true;
#else
  static const bool plain = [] {
    const char* setting = std::getenv("STANDIN_PLAIN_MALLOC");
    return setting != nullptr && setting[0] != '\0' && std::strcmp(setting, "0") != 0;
  }();
  return plain;
#endif
}

#if !defined(_WIN32)
constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kMappedFrom = size_t{2} << 20;

size_t mappedLength(size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

// Fresh zeroed pages, aligned to a huge page so that all of them can be one.
void* mapPages(size_t bytes) {
  const size_t length = mappedLength(bytes);
  if (length < bytes || length + kHugePage < length) return nullptr;
  void* raw = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
  if (aligned > start) munmap(raw, aligned - start);
  const uintptr_t tail = aligned + length;
  const uintptr_t end = start + length + kHugePage;
  if (end > tail) munmap(reinterpret_cast<void*>(tail), end - tail);
  void* pages = reinterpret_cast<void*>(aligned);
#if defined(MADV_HUGEPAGE)
  madvise(pages, length, MADV_HUGEPAGE);  // advice only: without it the pages are small
#endif
  return pages;
}

// Mapped pages from kMappedFrom bytes; malloc below, and on Windows.
bool mapped(size_t total) { return !plainMalloc() && total >= kMappedFrom; }
#endif

void* heapMemory(size_t total, bool zeroed) { return zeroed ? std::calloc(1, total) : std::malloc(total); }

void* largeMemory(size_t total, bool zeroed) {
#if !defined(_WIN32)
  if (mapped(total)) return mapPages(total);
#endif
  return heapMemory(total, zeroed);
}

void releaseLarge(void* memory, size_t total) {
#if !defined(_WIN32)
  if (mapped(total)) {
    munmap(memory, mappedLength(total));
    return;
  }
#endif
  std::free(memory);
}

// Slabs are aligned to their size, so that an array's slab is its address rounded down.
Slab* newSlab() {
#if defined(_WIN32)
  auto* slab = static_cast<Slab*>(_aligned_malloc(kSlabBytes, kSlabBytes));
#else
  static_assert(kSlabBytes == kHugePage, "mapped pages are aligned to a huge page");
  auto* slab = static_cast<Slab*>(mapPages(kSlabBytes));
#endif
  if (slab == nullptr) return nullptr;
  slab->live = 0;
  slab->used = kSlabHeaderBytes;
  return slab;
}

void releaseSlab(Slab* slab) {
#if defined(_WIN32)
  _aligned_free(slab);
#else
  munmap(slab, kSlabBytes);
#endif
}

bool fromSlab(size_t total) { return total <= kSlabLargest && !plainMalloc(); }

}  // namespace

void* acquireArrayMemory(size_t total, bool zeroed) {
  if (!fromSlab(total)) return largeMemory(total, zeroed);
  const size_t bytes = (total + kAlignment - 1) / kAlignment * kAlignment;
  if (currentSlab == nullptr || kSlabBytes - currentSlab->used < bytes) {
    Slab* fresh = newSlab();
    if (fresh == nullptr) return nullptr;
    currentSlab = fresh;  // the one before holds live arrays: an empty slab starts over
  }
  void* memory = reinterpret_cast<unsigned char*>(currentSlab) + currentSlab->used;
  currentSlab->used += bytes;
  ++currentSlab->live;
  if (zeroed) std::memset(memory, 0, total);
  return memory;
}

void releaseArrayMemory(void* memory, size_t total) {
  if (!fromSlab(total)) {
    releaseLarge(memory, total);
    return;
  }
  auto* slab = reinterpret_cast<Slab*>(reinterpret_cast<uintptr_t>(memory) & ~uintptr_t{kSlabBytes - 1});
  if (--slab->live != 0) return;
  if (slab == currentSlab) {
    slab->used = kSlabHeaderBytes;  // empty again: start over from its front
  } else {
    releaseSlab(slab);
  }
}

void* acquireBlockMemory(size_t total, bool zeroed) { return largeMemory(total, zeroed); }

void releaseBlockMemory(void* memory, size_t total) { releaseLarge(memory, total); }

}  // namespace standin::detail
