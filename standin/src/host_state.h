// The stand-in host's state: the registry of every live block, array and slab,
// shared by all threads, and for each thread its call under way, the slab its
// small arrays come from and the look-ups it answers without the registry. It
// lives in libvx; libvok reaches the call through the three functions of
// internal.h.
#pragma once

#include <atomic>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <string>

#include "pointer_table.h"
#include "spin_lock.h"
#include "standin/host.h"

// An array: this header and its elements in one allocation, the elements
// kArrayHeaderBytes after the start (32 bytes on a 64-bit build).
struct vxArray_tag {
  standin::ArrayClass arrayClass;
  bool inSlot;         // found in a result slot of the call that just ended
  bool dying;          // being torn down; a cell matrix's scan word (arrays.cpp) is its cursor
  uint32_t serial;     // the call that made it; 0 = made outside a call
  size_t rows;         // M
  size_t cols;         // N
  vxArray_tag* owner;  // the cell matrix holding it, or null
};

namespace standin::detail {

static_assert(sizeof(void*) != 8 || sizeof(vxArray_tag) == 32, "an array's header takes 32 bytes");

// Header sizes rounded up so that what follows is aligned for any type, as
// malloc aligns. A fixed 16, not alignof(std::max_align_t): mingw-w64's headers
// give max_align_t an alignment of 8 or 16 by the order of their inclusion, and
// every translation unit must agree on where an array's elements start.
constexpr size_t kHeaderAlignment = 16;
constexpr size_t alignedSize(size_t bytes) {
  return (bytes + kHeaderAlignment - 1) / kHeaderAlignment * kHeaderAlignment;
}
constexpr size_t kArrayHeaderBytes = alignedSize(sizeof(vxArray_tag));

inline void* dataOf(const vxArray* array) {
  return reinterpret_cast<unsigned char*>(const_cast<vxArray*>(array)) + kArrayHeaderBytes;
}

// In front of every block, read only once the block is found in the registry.
struct BlockHeader {
  size_t bytes;         // bytes asked for
  uint32_t serial;      // the call that made it; 0 = made outside a call
  uint32_t frontGuard;  // kFrontGuard while intact
};
constexpr size_t kBlockHeaderBytes = alignedSize(sizeof(BlockHeader));
constexpr uint32_t kFrontGuard = 0xFDFDFDFDu;

inline BlockHeader* headerOf(void* block) {
  return reinterpret_cast<BlockHeader*>(static_cast<unsigned char*>(block) - kBlockHeaderBytes);
}

// Guard bytes after every block, checked when it is freed.
constexpr size_t kGuardBytes = 16;
constexpr unsigned char kGuardByte = 0xFD;
constexpr unsigned char kFreshByte = 0xCD;  // fills a vxMalloc block, so reliance on zeroes shows

// The call under way.
struct CallState {
  bool active = false;     // between the start and the end of callPlugin
  bool jumpReady = false;  // the plug-in is running: a raise jumps to jump
  uint32_t serial = 0;     // serial of the current call; tags what it makes
  uint64_t limit = 0;      // bytes the call may hold, arrays and blocks together
  uint64_t held = 0;       // bytes the call holds now
  uint64_t peak = 0;       // most bytes held at once
  size_t badFrees = 0;     // vxFree of unknown pointers
  // Arrays of the call that no cell holds, but for fresh: what may be left or
  // handed over (looseArrayCount).
  size_t looseArrays = 0;
  // The array made last by the call, unless a cell matrix, until a cell takes
  // it or it goes: live, in no cell and the call's own (arrays.cpp).
  vxArray* fresh = nullptr;
  bool raised = false;      // the call ended through a raise
  bool hostRaised = false;  // ... which the host made
  std::string identifier;   // of the raise
  std::string message;      // of the raise, plain text
  std::string console;      // vokPrintf text of the call, in order
  std::jmp_buf jump;        // set at the call site of the plug-in's entry
};

struct Slab;

// What one thread keeps: its call, and what the hot paths of that call touch
// without a lock. Each thread that uses the host has its own (one for the
// process on Windows, whose host calls on one thread).
struct ThreadHost {
  CallState call;               // the thread's call under way, if active
  Slab* currentSlab = nullptr;  // the slab its new small arrays come from
  uint32_t filler = 0;          // tags the slabs it fills; never another thread's
  // The registered array found last, valid while no registered array has gone
  // since (the registry's arraysGone): a text grid is looked up once per string
  // set into it.
  const void* lastRegistered = nullptr;
  uint64_t lastRegisteredAt = 0;
};

// Every live block, array (but for those in slabs) and slab, for all threads,
// and the serials of the calls. The lock is held only around a look-up or a
// change of a table; what the pointers point to is read under it only where
// another thread may give the memory back.
struct Registry {
  SpinLock lock;
  PointerTable blocks;  // live vxMalloc/vxCalloc blocks, as handed out
  PointerTable arrays;  // live arrays, but for those in slabs (pages.h)
  PointerTable slabs;   // the slabs of small arrays
  // Moved on (under the lock) whenever an array leaves its table: a thread's
  // remembered look-up holds while it stands where it stood.
  std::atomic<uint64_t> arraysGone{0};
  std::atomic<uint32_t> lastSerial{0};  // serial given to the last call
  std::atomic<uint32_t> lastFiller{0};  // tag given to the last thread
};

extern Registry registry;

// The calling thread's state, made at its first use.
ThreadHost* newThreadHost();
#if defined(_WIN32)
extern ThreadHost* threadHost;
#else
// One word of static TLS (initial-exec: no call to find it), since the hot
// paths ask for it with every array.
extern __thread ThreadHost* threadHost __attribute__((tls_model("initial-exec")));
#endif
inline ThreadHost& thisThread() {
  ThreadHost* self = threadHost;
  if (self == nullptr) [[unlikely]]
    self = newThreadHost();
  return *self;
}

// Arrays of the call that no cell holds: those counted, and the fresh one.
inline size_t looseArrayCount(const CallState& call) {
  return call.looseArrays + (call.fresh != nullptr ? 1 : 0);
}

// Serial that a new array or block gets: the current call's, or 0.
inline uint32_t currentSerial(const CallState& call) { return call.active ? call.serial : 0; }

// Ends the plug-in's call with a host error (hostRaised). Outside a running
// plug-in it throws std::runtime_error instead.
[[noreturn]] void hostError(const char* identifier, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Records a raise and jumps back to the call site; outside a running plug-in,
// throws std::runtime_error.
[[noreturn]] void raise(const char* identifier, const char* message, bool byHost);

// Fails the request with a host error when it would take the call over its
// limit. Inline with charge and discharge: they come once or twice with every
// array and block, millions of times in one call.
[[noreturn]] void overLimit(const CallState& call, uint64_t bytes, const char* what);
inline bool overLimitWith(const CallState& call, uint64_t bytes) {
  return bytes > call.limit || call.held > call.limit - bytes;
}
inline void checkLimit(const CallState& call, uint64_t bytes, const char* what) {
  if (call.active && overLimitWith(call, bytes)) overLimit(call, bytes, what);
}
// A string's charge leaves the peak behind (arrays.cpp): held can only have
// risen since the peak was last brought up, so bringing it up before held
// falls, and before the peak is read, keeps it exact.
inline void notePeak(CallState& call) {
  if (call.held > call.peak) call.peak = call.held;
}
inline void charge(CallState& call, uint32_t serial, size_t bytes) {
  if (!call.active || serial != call.serial) return;
  call.held += bytes;
  notePeak(call);
}
inline void discharge(CallState& call, uint32_t serial, size_t bytes) {
  if (!call.active || serial != call.serial) return;
  notePeak(call);
  call.held -= bytes;
}

// Bytes of an array's allocation, header included.
size_t arrayBytes(const vxArray* array);
// Tears down an array and everything in its cells, without raising. Any thread
// may, whichever made it.
void destroyArray(vxArray* array);
// The live array behind a pointer, or null.
vxArray* lookUpArray(const void* array);
// True when the guards in front of and after a registered block are intact.
bool guardsIntact(void* block);
// Frees a block taken out of the registry, without raising.
void releaseBlock(CallState& call, void* block);

}  // namespace standin::detail
