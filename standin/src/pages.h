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

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "checkers.h"
#include "host_state.h"
#include "spin_lock.h"

namespace standin::detail {

// Bytes of a slab, and the largest allocation taken from one.
constexpr size_t kSlabBytes = size_t{2} << 20;
constexpr size_t kSlabLargest = 256;
constexpr size_t kSlabAlignment = kHeaderAlignment;  // of every slab allocation, as of every header

// A slab's header, at its start: the arrays that it holds are registered here,
// one bit per 16-byte unit where an array starts, not in the host's registry.
// A slab is filled by one thread (its filler), from its front, without a lock;
// its arrays may be released by any thread, under the slab's lock. So the two
// never write the same word: the filler marks where an array starts, and a
// release marks it freed; an array is live where the first is set and the
// second not.
struct Slab {
  uint32_t filler;           // the thread that fills it (ThreadHost::filler)
  bool filling;              // still that thread's current slab (under the lock)
  SpinLock lock;             // held while its arrays are released, and to retire it
  size_t used;               // bytes handed out, this header included (the filler's)
  std::atomic<size_t> made;  // arrays carved from it (written by the filler alone)
  std::atomic<size_t> gone;  // of those, arrays released (under the lock)
  std::atomic<uint64_t> starts[kSlabBytes / kSlabAlignment / 64];  // bit u: an array starts at unit u
  std::atomic<uint64_t> freed[kSlabBytes / kSlabAlignment / 64];   // bit u: ... and was released
};

// Memory for an array of total bytes (header included), zeroed when asked.
void* acquireArrayMemory(ThreadHost& self, size_t total, bool zeroed);

// The slab whose lock is held while arrays in it are released, one after
// another: a cell matrix's strings lie mostly in few slabs. Ending it lets go
// of the lock and gives back a slab that was left empty. No other lock is
// taken while a slab's is held; the registry's may be held when one is taken.
class SlabRelease {
 public:
  SlabRelease() = default;
  SlabRelease(const SlabRelease&) = delete;
  SlabRelease& operator=(const SlabRelease&) = delete;
  ~SlabRelease() { leave(); }
  void enter(Slab* slab) {
    if (slab == held_) return;
    leave();
    slab->lock.lock();
    held_ = slab;
  }
  void leave();

 private:
  Slab* held_ = nullptr;
};

// Gives back what acquireArrayMemory handed out for the same total; a slab's
// array under the release's lock.
void releaseArrayMemory(void* memory, size_t total, SlabRelease& release);

// True when an array of total bytes lives in a slab (then it is not in the
// host's array registry).
inline bool arrayInSlab(size_t total) { return total <= kSlabLargest; }
// Memory for an array of total bytes, not zeroed, for a caller that knows that
// arrayInSlab(total) holds. Inline: the strings of a text grid are made here
// by the million, nearly all from the slab at hand.
void* acquireSlabMemoryInNewSlab(ThreadHost& self, size_t total);

// The next total bytes of the thread's current slab, which has room for them:
// its bytes up to the next kSlabAlignment are the array's, the rest of the slab
// stays unused (checkers.h). The filler alone writes what this writes.
inline void* takeFromCurrentSlab(Slab* slab, size_t total) {
  void* memory = reinterpret_cast<unsigned char*>(slab) + slab->used;
  const size_t unit = slab->used / kSlabAlignment;
  std::atomic<uint64_t>& word = slab->starts[unit / 64];
  word.store(word.load(std::memory_order_relaxed) | uint64_t{1} << (unit % 64), std::memory_order_relaxed);
  slab->used += alignedSize(total);
  slab->made.store(slab->made.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  markAllocated(memory, total, false);
  return memory;
}

inline void* acquireSlabMemory(ThreadHost& self, size_t total) {
  Slab* slab = self.currentSlab;
  if (slab == nullptr || kSlabBytes - slab->used < alignedSize(total)) [[unlikely]]
    return acquireSlabMemoryInNewSlab(self, total);
  return takeFromCurrentSlab(slab, total);
}
// True when memory is the start of a live array in a slab. Reads nothing but the
// slab list and, for a slab of the host's, its header.
bool slabArrayAt(ThreadHost& self, const void* memory);
// Live arrays in slabs.
size_t slabArrayCount();
// Visits every live array in the slabs that the calling thread filled; the
// visit must not make or release arrays.
void forEachOwnSlabArray(ThreadHost& self, void (*visit)(void* array, void* context), void* context);
// A thread's end: its current slab is no longer filled, and goes with its last array.
void retireCurrentSlab(ThreadHost& self);

// Memory for a block of total bytes (its header and guard included), zeroed
// when asked. Never from a slab.
void* acquireBlockMemory(size_t total, bool zeroed);
void releaseBlockMemory(void* memory, size_t total);

}  // namespace standin::detail
