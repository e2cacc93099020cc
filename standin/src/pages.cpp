#include "pages.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include "checkers.h"
#include "host_state.h"
#include "page_helpers.h"

#if defined(_WIN32)
#include <malloc.h>
#else
#include <pthread.h>
#include <sys/mman.h>
#endif

namespace standin::detail {

namespace {

constexpr size_t kSlabHeaderBytes = alignedSize(sizeof(Slab));

Slab* slabOf(const void* memory) {
  return reinterpret_cast<Slab*>(reinterpret_cast<uintptr_t>(memory) & ~uintptr_t{kSlabBytes - 1});
}
size_t unitOf(const void* memory) {
  return (reinterpret_cast<uintptr_t>(memory) & uintptr_t{kSlabBytes - 1}) / kSlabAlignment;
}

#if !defined(_WIN32)
constexpr size_t kMapUnit = size_t{2} << 20;      // mappings are whole units, aligned to one
constexpr size_t kMappedFrom = size_t{2} << 20;   // requests this large are mapped
constexpr size_t kKeptBytes = size_t{512} << 20;  // mappings kept for reuse, at most
constexpr size_t kKeptMappings = 512;

size_t mappedLength(size_t bytes) { return (bytes + kMapUnit - 1) / kMapUnit * kMapUnit; }

// Mappings given back, kept for the next request of the same length: a host
// that makes call after call of the same size (the benchmark, a long session)
// then takes its pages back as they are, instead of faulting and zeroing them
// in the kernel again. A kept mapping is no-access to the checkers.
struct KeptMapping {
  void* pages;
  size_t length;
};
KeptMapping kept[kKeptMappings];
size_t keptCount = 0;
size_t keptBytes = 0;
SpinLock keptLock;  // over the three above

void* keptMapping(size_t length) {
  Locked locked(keptLock);
  for (size_t i = keptCount; i-- > 0;) {
    if (kept[i].length != length) continue;
    void* pages = kept[i].pages;
    kept[i] = kept[--keptCount];
    keptBytes -= length;
    return pages;
  }
  return nullptr;
}

// Pages for bytes, aligned to a unit: zeroed when asked, and when fresh. Fresh
// pages are small ones, faulted in before they are handed out. Huge pages
// are not asked for: on the virtual machines where this was measured, the
// guest hands every free block of 2 MiB and more back to the hypervisor (free
// page reporting), so a huge page is mostly memory new to the guest, and its
// first touch cost from nothing to a few milliseconds, by chance; the time of a
// whole process swung by 3 to 5 x from run to run. Small pages come from the
// smaller free blocks, which are not handed back (docs/benchmarks.md).
// ahead (a slab): the pages are handed out at once, and a helper faults them
// in while the caller fills them from the front. To the checkers, the bytes
// asked are usable (defined when zeroed or fresh), the rest of the mapping not.
void* mapPages(size_t bytes, bool zeroed, bool ahead = false) {
  const size_t length = mappedLength(bytes);
  if (length < bytes || length + kMapUnit < length) return nullptr;
  if (void* pages = keptMapping(length)) {
    markUsable(pages, bytes, zeroed);
    if (zeroed) clearPages(pages, bytes);
    return pages;
  }
  void* raw = mmap(nullptr, length + kMapUnit, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kMapUnit - 1) / kMapUnit * kMapUnit;
  if (aligned > start) munmap(raw, aligned - start);
  const uintptr_t tail = aligned + length;
  const uintptr_t end = start + length + kMapUnit;
  if (end > tail) munmap(reinterpret_cast<void*>(tail), end - tail);
  void* pages = reinterpret_cast<void*>(aligned);
  markUsable(pages, bytes, true);
  markNoAccess(static_cast<unsigned char*>(pages) + bytes, length - bytes);
  // Requests for all the pages asked, instead of a fault for each, shared
  // among a few threads (page_helpers.h).
  if (ahead) {
    populatePagesAhead(pages, bytes);
  } else {
    populatePages(pages, bytes);
  }
  return pages;
}

void unmapPages(void* pages, size_t bytes) {
  const size_t length = mappedLength(bytes);
  finishPages(pages, length);  // no helper still faulting in pages of the mapping
  {
    Locked locked(keptLock);
    if (keptCount < kKeptMappings && keptBytes + length <= kKeptBytes) {
      markNoAccess(pages, length);
      kept[keptCount++] = KeptMapping{pages, length};
      keptBytes += length;
      return;
    }
  }
  markUnmapped(pages, length);
  munmap(pages, length);
}

// The child of a fork has only the thread that forked: a lock of the host that
// another thread held at that moment would stay held for ever (the child's first
// array would wait on it), and what it guards be left half changed. So fork
// takes the host's locks before it copies the process, in the order in which
// they are taken (the registry's, then each slab's, then the kept mappings'),
// and lets them go in both processes after. Registered as the host is loaded,
// before any handler of its users (the command's libgsf lock, whose uses make
// arrays): handlers registered later take their locks first. A fork from a
// signal handler that came while this thread held or was taking one of them
// takes none (it would wait for its own lock): its child finds the locks as
// they were, and the interrupted thread goes on to let its own go.
bool forkTookLocks = false;
void lockForFork() {
  forkTookLocks = locksHeldHere == 0;
  if (!forkTookLocks) return;
  registry.lock.lock();
  registry.slabs.forEach([](void* slab) { static_cast<Slab*>(slab)->lock.lock(); });
  keptLock.lock();
}
void unlockAfterFork() {
  if (!forkTookLocks) return;
  keptLock.unlock();
  registry.slabs.forEach([](void* slab) { static_cast<Slab*>(slab)->lock.unlock(); });
  registry.lock.unlock();
}
const bool forkTakesLocks = pthread_atfork(lockForFork, unlockAfterFork, unlockAfterFork) == 0;

// Mapped pages from kMappedFrom bytes; malloc below, and on Windows.
bool mapped(size_t total) { return total >= kMappedFrom; }
#endif

void* heapMemory(size_t total, bool zeroed) { return zeroed ? std::calloc(1, total) : std::malloc(total); }

// Mapped pages are one allocation to the checkers; malloc's they know.
void* largeMemory(size_t total, bool zeroed) {
#if !defined(_WIN32)
  if (mapped(total)) {
    void* pages = mapPages(total, zeroed);
    if (pages != nullptr) markAllocated(pages, total, zeroed);
    return pages;
  }
#endif
  return heapMemory(total, zeroed);
}

void releaseLarge(void* memory, [[maybe_unused]] size_t total) {
#if !defined(_WIN32)
  if (mapped(total)) {
    markFreed(memory, total);
    unmapPages(memory, total);
    return;
  }
#endif
  std::free(memory);
}

void releaseSlab(Slab* slab);

#if !defined(_WIN32)
// Which 2 MiB of the address space are slabs, a bit each, read without a lock:
// a string's look-up asks it, on every thread, for strings of slab after slab
// (a text grid is walked row by row, its strings made column by column). The
// bits are changed under the registry's lock, where the slab table changes.
// 8 MiB of address space for 47 bits of addresses, mapped at the first slab;
// pages of it never written stay the kernel's zero page. A slab above those
// addresses, or with no room for the bits, is looked up in the table.
constexpr unsigned kIndexedAddressBits = 47;
constexpr size_t kIndexWords = (size_t{1} << (kIndexedAddressBits - 21)) / 64;
static_assert(kSlabBytes == size_t{1} << 21, "a bit of the index is a slab");
std::atomic<std::atomic<uint64_t>*> slabIndex{nullptr};
std::atomic<bool> slabIndexFailed{false};  // set under the registry's lock

// Under the registry's lock: the index with room for the slab, or null.
std::atomic<uint64_t>* indexFor(const Slab* slab) {
  if (reinterpret_cast<uintptr_t>(slab) >> kIndexedAddressBits != 0) return nullptr;
  std::atomic<uint64_t>* index = slabIndex.load(std::memory_order_relaxed);
  if (index == nullptr && !slabIndexFailed.load(std::memory_order_relaxed)) {
    void* bits = mmap(nullptr, kIndexWords * sizeof(uint64_t), PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (bits == MAP_FAILED) {
      slabIndexFailed.store(true, std::memory_order_release);
      return nullptr;
    }
    index = static_cast<std::atomic<uint64_t>*>(bits);  // zeroed pages: every word 0
    slabIndex.store(index, std::memory_order_release);
  }
  return index;
}

// Under the registry's lock, with the slab table: marks a slab in or out.
void indexSlab(const Slab* slab, bool in) {
  std::atomic<uint64_t>* index = indexFor(slab);
  if (index == nullptr) return;
  const auto unit = reinterpret_cast<uintptr_t>(slab) >> 21;
  const uint64_t bit = uint64_t{1} << (unit % 64);
  if (in) {
    index[unit / 64].fetch_or(bit, std::memory_order_relaxed);
  } else {
    index[unit / 64].fetch_and(~bit, std::memory_order_relaxed);
  }
}
#endif

// True when slab is a live slab of the host.
bool knownSlab(const Slab* slab) {
#if !defined(_WIN32)
  if (reinterpret_cast<uintptr_t>(slab) >> kIndexedAddressBits == 0) {
    const std::atomic<uint64_t>* index = slabIndex.load(std::memory_order_acquire);
    if (index != nullptr) {
      const auto unit = reinterpret_cast<uintptr_t>(slab) >> 21;
      return (index[unit / 64].load(std::memory_order_relaxed) >> (unit % 64) & 1) != 0;
    }
    // Before the first slab, or with no room for the index: the table.
    if (!slabIndexFailed.load(std::memory_order_acquire)) return false;
  }
#endif
  Locked locked(registry.lock);
  return registry.slabs.contains(slab);
}

// Slabs are aligned to their size, so that an array's slab is its address rounded down.
Slab* newSlab(const ThreadHost& self) {
#if defined(_WIN32)
  void* memory = _aligned_malloc(kSlabBytes, kSlabBytes);
#else
  static_assert(kSlabBytes == kMapUnit, "mapped pages are aligned to a slab's size");
  void* memory = mapPages(kSlabBytes, false, true);
#endif
  if (memory == nullptr) return nullptr;
  // To the checkers: the header is the host's, the rest no one's until handed out.
  markUsable(memory, kSlabHeaderBytes, true);
  markNoAccess(static_cast<unsigned char*>(memory) + kSlabHeaderBytes, kSlabBytes - kSlabHeaderBytes);
  auto* slab = new (memory) Slab{};
  slab->filler = self.filler;
  slab->filling = true;
  slab->used = kSlabHeaderBytes;
  bool registered = false;
  {
    Locked locked(registry.lock);
    registered = registry.slabs.insert(slab);
#if !defined(_WIN32)
    if (registered) indexSlab(slab, true);
#endif
  }
  if (!registered) {
    releaseSlab(slab);
    return nullptr;
  }
  return slab;
}

// Gives back a slab that no thread fills and that holds no array.
void releaseSlab(Slab* slab) {
  {
    Locked locked(registry.lock);
#if !defined(_WIN32)
    if (registry.slabs.erase(slab)) indexSlab(slab, false);
#else
    registry.slabs.erase(slab);
#endif
  }
  slab->~Slab();
#if defined(_WIN32)
  markUsable(slab, kSlabBytes, false);  // back to malloc's
  _aligned_free(slab);
#else
  unmapPages(slab, kSlabBytes);
#endif
}

bool emptySlab(const Slab* slab) {
  return slab->gone.load(std::memory_order_relaxed) == slab->made.load(std::memory_order_relaxed);
}

// The filler's own slab, left empty, under its lock: filled again from its
// front. Only the words of its used part can have bits.
void startOver(Slab* slab) {
  const size_t lastWord = (slab->used - 1) / kSlabAlignment / 64;
  for (size_t word = 0; word <= lastWord; ++word) {
    slab->starts[word].store(0, std::memory_order_relaxed);
    slab->freed[word].store(0, std::memory_order_relaxed);
  }
  slab->made.store(0, std::memory_order_relaxed);
  slab->gone.store(0, std::memory_order_relaxed);
  slab->used = kSlabHeaderBytes;
}

// Under the slab's lock: true when an array of it starts at unit and is live.
bool liveAt(const Slab* slab, size_t unit) {
  const uint64_t bit = uint64_t{1} << (unit % 64);
  return (slab->starts[unit / 64].load(std::memory_order_relaxed) &
          ~slab->freed[unit / 64].load(std::memory_order_relaxed) & bit) != 0;
}

}  // namespace

bool slabArrayAt(ThreadHost& self, const void* memory) {
  if (memory == nullptr) return false;
  // The current slab, where the arrays just made are, is always registered.
  const Slab* slab = slabOf(memory);
  if (slab == nullptr) return false;
  if (slab != self.currentSlab && !knownSlab(slab)) return false;
  if (reinterpret_cast<uintptr_t>(memory) % kSlabAlignment != 0) return false;
  return liveAt(slab, unitOf(memory));
}

size_t slabArrayCount() {
  size_t count = 0;
  Locked locked(registry.lock);
  registry.slabs.forEach([&](void* pointer) {
    const Slab* slab = static_cast<const Slab*>(pointer);
    count += slab->made.load(std::memory_order_relaxed) - slab->gone.load(std::memory_order_relaxed);
  });
  return count;
}

void forEachOwnSlabArray(ThreadHost& self, void (*visit)(void* array, void* context), void* context) {
  Locked locked(registry.lock);
  registry.slabs.forEach([&](void* pointer) {
    Slab* slab = static_cast<Slab*>(pointer);
    if (slab->filler != self.filler) return;
    Locked slabLocked(slab->lock);  // others may release its arrays that were handed over
    for (size_t word = 0; word < std::size(slab->starts); ++word) {
      for (uint64_t bits = slab->starts[word].load(std::memory_order_relaxed) &
                           ~slab->freed[word].load(std::memory_order_relaxed);
           bits != 0; bits &= bits - 1) {
        const auto unit = word * 64 + static_cast<size_t>(__builtin_ctzll(bits));
        visit(reinterpret_cast<unsigned char*>(slab) + unit * kSlabAlignment, context);
      }
    }
  });
}

void retireCurrentSlab(ThreadHost& self) {
  Slab* slab = self.currentSlab;
  if (slab == nullptr) return;
  self.currentSlab = nullptr;
  bool empty = false;
  {
    Locked locked(slab->lock);
    slab->filling = false;
    empty = emptySlab(slab);
  }
  if (empty) releaseSlab(slab);  // else its last array's release gives it back
}

void* acquireArrayMemory(ThreadHost& self, size_t total, bool zeroed) {
  if (!arrayInSlab(total)) return largeMemory(total, zeroed);
  void* memory = acquireSlabMemory(self, total);
  if (memory != nullptr && zeroed) std::memset(memory, 0, total);
  return memory;
}

void* acquireSlabMemoryInNewSlab(ThreadHost& self, size_t total) {
  if (Slab* slab = self.currentSlab) {
    // Full, or too full for this array: filled again from its front when
    // every array in it went (released by another thread, or all at once),
    // else retired.
    Locked locked(slab->lock);
    if (emptySlab(slab)) {
      startOver(slab);
      return takeFromCurrentSlab(slab, total);
    }
  }
  Slab* fresh = newSlab(self);
  if (fresh == nullptr) return nullptr;
  retireCurrentSlab(self);  // the one before holds live arrays: an empty slab starts over
  self.currentSlab = fresh;
  return takeFromCurrentSlab(fresh, total);
}

void SlabRelease::leave() {
  Slab* slab = held_;
  if (slab == nullptr) return;
  held_ = nullptr;
  bool giveBack = false;
  if (emptySlab(slab)) {
    ThreadHost& self = thisThread();
    if (slab == self.currentSlab) {
      startOver(slab);  // empty again: start over from its front
    } else {
      giveBack = !slab->filling;  // a slab still filled goes when its filler is done with it
    }
  }
  slab->lock.unlock();
  if (giveBack) releaseSlab(slab);
}

void releaseArrayMemory(void* memory, size_t total, SlabRelease& release) {
  if (!arrayInSlab(total)) {
    releaseLarge(memory, total);
    return;
  }
  Slab* slab = slabOf(memory);
  release.enter(slab);
  const size_t unit = unitOf(memory);
  std::atomic<uint64_t>& word = slab->freed[unit / 64];
  word.store(word.load(std::memory_order_relaxed) | uint64_t{1} << (unit % 64), std::memory_order_relaxed);
  slab->gone.store(slab->gone.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  markFreed(memory, total);
}

void* acquireBlockMemory(size_t total, bool zeroed) { return largeMemory(total, zeroed); }

void releaseBlockMemory(void* memory, size_t total) { releaseLarge(memory, total); }

}  // namespace standin::detail
