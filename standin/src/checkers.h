// What the memory checkers are told about the host's own memory. Slabs and kept
// mappings are memory that neither AddressSanitizer nor valgrind's memcheck
// knows the layout of: to them a slab is one block of 2 MiB. So the host tells
// them where its arrays and blocks begin and end:
//
// - under the address sanitizer, by its manual poisoning: whatever is not
//   handed out (a slab's free tail, a freed array, the padding after an array,
//   a kept mapping, a mapping's tail past the request) is poisoned, and every
//   allocation is unpoisoned exactly to its size;
// - under memcheck, by its client requests: the same bytes are no-access, and
//   each allocation is a malloc-like block, so that a leaked array of a slab is
//   reported as a leak.
//
// A build without the address sanitizer makes nothing of the first; the second
// is a few instructions that do nothing outside valgrind (a build without
// valgrind's header, such as the Windows one, has none at all).
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define STANDIN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define STANDIN_ASAN 1
#endif
#endif

#if defined(STANDIN_ASAN)
#include <sanitizer/asan_interface.h>
#endif

// The thread sanitizer: g++ says so by a macro, clang only by __has_feature.
#if defined(__SANITIZE_THREAD__)
#define STANDIN_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define STANDIN_TSAN 1
#endif
#endif

#if defined(__has_include)
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define STANDIN_MEMCHECK 1
#endif
#endif

namespace standin::detail {

// The bytes are no one's: poisoned, no-access.
inline void markNoAccess([[maybe_unused]] const void* memory, [[maybe_unused]] size_t bytes) {
#if defined(STANDIN_ASAN)
  ASAN_POISON_MEMORY_REGION(memory, bytes);
#endif
#if defined(STANDIN_MEMCHECK)
  VALGRIND_MAKE_MEM_NOACCESS(memory, bytes);
#endif
}

// The bytes are the host's own to use, their contents unknown (memcheck) or
// known (defined).
inline void markUsable([[maybe_unused]] const void* memory, [[maybe_unused]] size_t bytes,
                       [[maybe_unused]] bool defined) {
#if defined(STANDIN_ASAN)
  ASAN_UNPOISON_MEMORY_REGION(memory, bytes);
#endif
#if defined(STANDIN_MEMCHECK)
  if (defined) {
    VALGRIND_MAKE_MEM_DEFINED(memory, bytes);
  } else {
    VALGRIND_MAKE_MEM_UNDEFINED(memory, bytes);
  }
#endif
}

// An allocation of bytes is handed out; zeroed: its bytes are known.
inline void markAllocated([[maybe_unused]] const void* memory, [[maybe_unused]] size_t bytes,
                          [[maybe_unused]] bool zeroed) {
#if defined(STANDIN_ASAN)
  ASAN_UNPOISON_MEMORY_REGION(memory, bytes);
#endif
#if defined(STANDIN_MEMCHECK)
  VALGRIND_MALLOCLIKE_BLOCK(memory, bytes, 0, zeroed ? 1 : 0);
#endif
}

// An allocation of bytes handed out by markAllocated is given back.
inline void markFreed([[maybe_unused]] const void* memory, [[maybe_unused]] size_t bytes) {
#if defined(STANDIN_MEMCHECK)
  VALGRIND_FREELIKE_BLOCK(memory, 0);
#endif
#if defined(STANDIN_ASAN)
  ASAN_POISON_MEMORY_REGION(memory, bytes);
#endif
}

// Pages about to be unmapped: the address sanitizer keeps no poison for
// addresses that a later mapping may get. (memcheck forgets them at munmap.)
inline void markUnmapped([[maybe_unused]] const void* memory, [[maybe_unused]] size_t bytes) {
#if defined(STANDIN_ASAN)
  ASAN_UNPOISON_MEMORY_REGION(memory, bytes);
#endif
}

// True when reads of memory must stay inside what the checker takes for
// addressable: always under the address sanitizer, and under valgrind (asked
// once per process). A read past a text's end, within its page, is then made
// only where readable() holds.
inline bool checkedReads() {
#if defined(STANDIN_ASAN)
  return true;
#elif defined(STANDIN_MEMCHECK)
  static const bool underValgrind = RUNNING_ON_VALGRIND != 0;
  return underValgrind;
#else
  return false;
#endif
}

// Under a checker (checkedReads()): true when every one of bytes (at most 64)
// may be read, whether defined or not. Reports nothing.
inline bool readable([[maybe_unused]] const void* memory, [[maybe_unused]] size_t bytes) {
#if defined(STANDIN_ASAN)
  return __asan_region_is_poisoned(const_cast<void*>(memory), bytes) == nullptr;
#elif defined(STANDIN_MEMCHECK)
  // Valgrind answers 3 when a byte is not addressable, without a report.
  unsigned char bits[64];
  return bytes <= sizeof bits && VALGRIND_GET_VBITS(memory, bits, bytes) != 3;
#else
  return true;
#endif
}

}  // namespace standin::detail
