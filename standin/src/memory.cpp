// Host-managed memory: vxMalloc, vxCalloc and vxFree, with every live block in
// the registry, a guard after each block, and the per-call limit.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "checked_size.h"
#include "host_state.h"
#include "pages.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace standin::detail {

namespace {

using ull = unsigned long long;

// Allocates, registers and charges a block; raises when it cannot.
void* allocateBlock(size_t bytes, bool zeroed, const char* what) {
  size_t total = 0;
  // Checked before anything is allocated: on a 64-bit build header and guard add 16 + 16 bytes, so
  // a request for 100 bytes takes 132.
  if (!checkedAdd(bytes, kBlockHeaderBytes + kGuardBytes, total)) {
    hostError("standin:outOfMemory", "%s of %llu bytes: more than the address space holds", what,
              static_cast<ull>(bytes));
  }
  CallState& call = thisThread().call;
  // The limit counts the bytes asked for, without header and guard, as charge and discharge do.
  checkLimit(call, bytes, what);
  void* memory = acquireBlockMemory(total, zeroed);
  if (memory == nullptr) {
    hostError("standin:outOfMemory", "%s of %llu bytes: the system has no memory for it (limit %llu bytes)",
              what, static_cast<ull>(bytes), static_cast<ull>(call.limit));
  }
  unsigned char* block = static_cast<unsigned char*>(memory) + kBlockHeaderBytes;
  const uint32_t serial = currentSerial(call);
  *headerOf(block) = BlockHeader{bytes, serial, kFrontGuard};
  if (!zeroed) std::memset(block, kFreshByte, bytes);
  // The guard starts right at the block's last byte plus one, with no padding between, so an
  // overrun of a single byte shows. A block of 0 bytes is still a distinct pointer, with its guard
  // at the pointer itself.
  std::memset(block + bytes, kGuardByte, kGuardBytes);
  // Carried out of the locked scope because hostError may leave by a jump, which must not happen
  // while the registry's lock is held.
  bool registered = false;
  {
    Locked locked(registry.lock);
    registered = registry.blocks.insert(block);
  }
  if (!registered) {
    // Nothing is charged yet, so the memory goes back directly and not through releaseBlock, which
    // would discharge it.
    releaseBlockMemory(memory, total);
    hostError("standin:outOfMemory", "%s of %llu bytes: the host's block registry cannot grow", what,
              static_cast<ull>(bytes));
  }
  charge(call, serial, bytes);
  return block;
}

}  // namespace

void overLimit(const CallState& call, uint64_t bytes, const char* what) {
  hostError("standin:outOfMemory",
            "%s of %llu bytes goes over the call's memory limit of %llu bytes (%llu bytes already held)",
            what, static_cast<ull>(bytes), static_cast<ull>(call.limit), static_cast<ull>(call.held));
}

bool guardsIntact(void* block) {
  const BlockHeader* header = headerOf(block);
  // Tested first, since the header's size locates the rear guard and means nothing once the header
  // is overwritten.
  if (header->frontGuard != kFrontGuard) return false;
  const auto* guard = static_cast<const unsigned char*>(block) + header->bytes;
  for (size_t i = 0; i < kGuardBytes; ++i) {
    if (guard[i] != kGuardByte) return false;
  }
  return true;
}

void releaseBlock(CallState& call, void* block) {
  const BlockHeader* header = headerOf(block);
  // The header lies in the memory given back, so it is read first. A block made by another call,
  // or outside one, leaves the held bytes alone.
  discharge(call, header->serial, header->bytes);
  // The total must match the one allocated, as it decides how the memory goes back: on 64-bit
  // Linux a block of 2097120 bytes totals 2 MiB and is a mapping, one byte less comes from malloc.
  releaseBlockMemory(static_cast<unsigned char*>(block) - kBlockHeaderBytes,
                     header->bytes + kBlockHeaderBytes + kGuardBytes);
}

}  // namespace standin::detail

using namespace standin::detail;

extern "C" void* vxMalloc(size_t bytes) { return allocateBlock(bytes, false, "vxMalloc"); }

extern "C" void* vxCalloc(size_t count, size_t size) {
  size_t bytes = 0;
  if (!checkedMul(count, size, bytes)) {
    hostError("standin:outOfMemory", "vxCalloc of %llu x %llu bytes: the size overflows",
              static_cast<ull>(count), static_cast<ull>(size));
  }
  return allocateBlock(bytes, true, "vxCalloc");
}

extern "C" void vxFree(void* block) {
  if (block == nullptr) return;
  CallState& call = thisThread().call;
  bool registered = false;
  {
    // Taken out at once: a second free of it, even at the same time, finds nothing.
    Locked locked(registry.lock);
    registered = registry.blocks.erase(block);
  }
  // An unknown pointer is never dereferenced, as there may be no header before it; it is reported
  // and counted, and the call goes on.
  if (!registered) {
    std::fprintf(stderr, "standin: vxFree of a pointer the host never handed out: 0x%llx\n",
                 static_cast<ull>(reinterpret_cast<uintptr_t>(block)));
    if (call.active) ++call.badFrees;
    return;
  }
  // Size and guard state are saved now, because the messages below need them after the block is
  // gone.
  const size_t bytes = headerOf(block)->bytes;
  const bool intact = guardsIntact(block);
  // Released before the error is raised, since hostError does not return and the block has already
  // left the registry.
  releaseBlock(call, block);
  if (!intact) {
    std::fprintf(stderr, "standin: block 0x%llx of %llu bytes was written outside its bounds\n",
                 static_cast<ull>(reinterpret_cast<uintptr_t>(block)), static_cast<ull>(bytes));
    hostError("standin:blockOverrun",
              "vxFree: the block at 0x%llx of %llu bytes was written outside its bounds",
              static_cast<ull>(reinterpret_cast<uintptr_t>(block)), static_cast<ull>(bytes));
  }
}

namespace standin {

uint64_t defaultMemoryLimit() {
  // Worked out at the first call and kept for the process.
  static const uint64_t limit = [] {
    constexpr uint64_t kCap = uint64_t{4} << 30;
    uint64_t physical = 0;
#if defined(_WIN32)
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    if (GlobalMemoryStatusEx(&status)) physical = status.ullTotalPhys;
#else
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf gives -1 on failure, which leaves physical at 0 and so selects the cap.
    if (pages > 0 && pageSize > 0) physical = static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
#endif
    if (physical == 0) return kCap;
    // Half the physical memory, at most 4 GiB: 6 GiB gives 3 GiB, 16 GiB gives 4 GiB.
    return physical / 2 < kCap ? physical / 2 : kCap;
  }();
  return limit;
}

// Counts blocks of all threads, including those made outside a call; arrays are not among them.
size_t liveBlockCount() {
  Locked locked(detail::registry.lock);
  return detail::registry.blocks.size();
}

}  // namespace standin
