// Where the host's memory comes from. What is asked is registered and charged
// by arrays.cpp and memory.cpp; this file only finds the bytes, from one of
// three sources chosen by the size alone, so that a release needs no record of
// where the memory came from:
//
// - Small arrays (most are the strings of a text grid: millions of them) are
//   carved one after the other from slabs of kSlabBytes. A slab counts its live
//   arrays and is given back when the last one goes; freed space inside a slab
//   is not reused. Slabs are aligned to their size: an array's slab is its
//   address rounded down. A slab registers its own arrays (a bit where each
//   starts), so they take no place in the host's array registry.
// - Large requests (kMappedFrom bytes and more, on Linux) are pages mapped for
//   them alone, in whole 2 MiB, all faulted in when they are mapped, by the
//   caller and up to three helper threads (small pages: no huge pages are asked
//   for, see pages.cpp; the threads, page_helpers.h). The slabs come from there
//   too, a slab's pages faulted in by a helper while the slab is filled. What
//   is given back is kept, up to 512 MiB in all, for the next request of the
//   same mapped length: later calls of the same size take those pages back
//   without the kernel.
// - Anything else (and, on Windows, all but the slabs) comes from malloc.
//
// The same sources serve a build with the address sanitizer and a run under
// valgrind's memcheck: the checkers are told what is handed out and given back
// (checkers.h), each array exactly to its size, so that they watch the memory
// that the host uses as shipped.
//
// None of these functions raises: a null return means no memory, and the caller
// reports it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "checkers.h"
#include "host_state.h"

namespace standin::detail {

// Bytes of a slab, and the largest allocation taken from one.
constexpr size_t kSlabBytes = size_t{2} << 20;
constexpr size_t kSlabLargest = 256;
constexpr size_t kSlabAlignment = kHeaderAlignment;  // of every slab allocation, as of every header

// A slab's header, at its start: the arrays that it holds are registered here,
// one bit per 16-byte unit where an array starts, not in the host's registry.
struct Slab {
  size_t live;                                        // arrays in the slab not yet released
  size_t used;                                        // bytes handed out, this header included
  uint64_t starts[kSlabBytes / kSlabAlignment / 64];  // bit u: a live array starts at unit u
};

extern Slab* currentSlab;  // the slab that new small arrays come from
extern size_t slabArrays;  // live arrays in all slabs

// Memory for an array of total bytes (header included), zeroed when asked.
void* acquireArrayMemory(size_t total, bool zeroed);
// Gives back what acquireArrayMemory handed out for the same total.
void releaseArrayMemory(void* memory, size_t total);

// True when an array of total bytes lives in a slab (then it is not in the
// host's array registry).
inline bool arrayInSlab(size_t total) { return total <= kSlabLargest; }
// Memory for an array of total bytes, not zeroed, for a caller that knows that
// arrayInSlab(total) holds. Inline: the strings of a text grid are made here
// by the million, nearly all from the slab at hand.
void* acquireSlabMemoryInNewSlab(size_t total);

// The next total bytes of the current slab, which has room for them: its bytes
// up to the next kSlabAlignment are the array's, the rest of the slab stays
// unused (checkers.h).
inline void* takeFromCurrentSlab(size_t total) {
  Slab* slab = currentSlab;
  void* memory = reinterpret_cast<unsigned char*>(slab) + slab->used;
  const size_t unit = slab->used / kSlabAlignment;
  slab->starts[unit / 64] |= uint64_t{1} << (unit % 64);
  slab->used += alignedSize(total);
  ++slab->live;
  ++slabArrays;
  markAllocated(memory, total, false);
  return memory;
}

inline void* acquireSlabMemory(size_t total) {
  if (currentSlab == nullptr || kSlabBytes - currentSlab->used < alignedSize(total)) [[unlikely]]
    return acquireSlabMemoryInNewSlab(total);
  return takeFromCurrentSlab(total);
}
// True when memory is the start of a live array in a slab. Reads nothing but the
// slab list and, for a slab of the host's, its header.
bool slabArrayAt(const void* memory);
// Live arrays in slabs.
size_t slabArrayCount();
// Visits every live array in a slab; the visit must not make or release arrays.
void forEachSlabArray(void (*visit)(void* array, void* context), void* context);

// Memory for a block of total bytes (its header and guard included), zeroed
// when asked. Never from a slab.
void* acquireBlockMemory(size_t total, bool zeroed);
void releaseBlockMemory(void* memory, size_t total);

}  // namespace standin::detail
