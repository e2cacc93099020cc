// One call of a plug-in: the call context, the call site that a raise jumps
// back to, and the accounting of what the plug-in left behind.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <utility>

#if !defined(_WIN32)
#include <pthread.h>
#endif

#include "host_state.h"
#include "internal.h"
#include "pages.h"

namespace standin::detail {

Registry registry;

#if defined(_WIN32)
ThreadHost* threadHost = nullptr;
#else
__thread ThreadHost* threadHost __attribute__((tls_model("initial-exec"))) = nullptr;
__thread int locksHeldHere __attribute__((tls_model("initial-exec"))) = 0;
#endif

namespace {

#if !defined(_WIN32)
// At a thread's end its state goes, and its current slab with its last array.
// (Not the main thread's at exit, which the process takes with it.)
void endThread(void* state) {
  auto* self = static_cast<ThreadHost*>(state);
  retireCurrentSlab(*self);
  if (threadHost == self) threadHost = nullptr;
  delete self;
}

pthread_key_t threadEnd;
const bool threadEndReady = pthread_key_create(&threadEnd, endThread) == 0;
#endif

using ull = unsigned long long;

constexpr size_t kGuardSlots = 2;  // result slots past the last one, checked for writes
char slotSentinelByte;             // its address marks an untouched guard slot
vxArray* const kSlotSentinel = reinterpret_cast<vxArray*>(&slotSentinelByte);

// The call site. Only the setjmp and the plug-in's entry happen here: no object
// with a destructor may stand between the two, since a raise leaves without
// unwinding. True when the plug-in's call ended through a raise.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
bool enterPlugin(CallState& call, PluginEntry entry, int outputCount, vxArray** outputs, int inputCount,
                 const vxArray** inputs) {
  if (setjmp(call.jump) != 0) return true;
  entry(outputCount, outputs, inputCount, inputs);
  return false;
}

// A raise found after the plug-in's call returned (a bad result slot, a damaged
// block left behind): the first one is the call's error.
void lateHostError(CallResult& result, const char* identifier, std::string message) {
  std::fprintf(stderr, "standin: %s: %s\n", identifier, message.c_str());
  if (result.raised) return;
  result.raised = true;
  result.hostRaised = true;
  result.error = HostError{identifier, std::move(message)};
}

std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatted(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

// Counts, checks and frees the blocks that the call left. They are taken out
// of the registry at once; others' blocks are looked at only for their serial,
// which never changes.
void reclaimBlocks(CallState& call, CallResult& result, uint32_t serial) {
  std::vector<void*> left;
  {
    Locked locked(registry.lock);
    registry.blocks.forEach([&](void* block) {
      if (headerOf(block)->serial == serial) left.push_back(block);
    });
    for (void* block : left) registry.blocks.erase(block);
  }
  result.blocksLeft = left.size();
  for (void* block : left) {
    if (!guardsIntact(block)) {
      lateHostError(
          result, "standin:blockOverrun",
          formatted("the block at 0x%llx of %llu bytes, left by the call, was written outside its bounds",
                    static_cast<ull>(reinterpret_cast<uintptr_t>(block)),
                    static_cast<ull>(headerOf(block)->bytes)));
    }
    releaseBlock(call, block);
  }
}

// Marks the arrays in the result slots as handed over and counts them. A slot
// that holds anything but a fresh, unowned array of this call, or a write past
// the slots, is a host error. False when there was any.
bool claimSlots(CallResult& result, vxArray** slots, size_t slotCount, uint32_t serial, size_t& claimed) {
  bool good = true;
  claimed = 0;
  for (size_t i = slotCount; i < slotCount + kGuardSlots; ++i) {
    if (slots[i] != kSlotSentinel) {
      lateHostError(result, "standin:badOutput",
                    formatted("the plug-in wrote past its %llu result slots", static_cast<ull>(slotCount)));
      good = false;
      break;
    }
  }
  for (size_t i = 0; i < slotCount; ++i) {
    if (slots[i] == nullptr) continue;
    vxArray* array = lookUpArray(slots[i]);
    const char* problem = nullptr;
    if (array == nullptr) {
      problem = "is no array of the host";
    } else if (array->serial != serial) {
      problem = "holds an array that the call did not make";
    } else if (array->owner != nullptr) {
      problem = "holds an array that is in a cell matrix";
    } else if (array->inSlot) {
      problem = "holds an array that an earlier slot holds";
    }
    if (problem != nullptr) {
      lateHostError(result, "standin:badOutput",
                    formatted("result slot %llu %s", static_cast<ull>(i), problem));
      good = false;
      continue;
    }
    array->inSlot = true;
    ++claimed;
  }
  return good;
}

// Destroys every array of the call that no cell holds and that was not handed
// over, and counts those that were in no slot. The whole registry is searched
// only when something besides the slots' arrays is loose.
void reclaimArrays(ThreadHost& self, CallResult& result, vxArray** slots, size_t slotCount, size_t claimed,
                   uint32_t serial, bool handedOver) {
  if (looseArrayCount(self.call) == claimed) {
    for (size_t i = 0; i < slotCount; ++i) {
      vxArray* array = lookUpArray(slots[i]);
      if (array == nullptr || !array->inSlot) continue;
      array->inSlot = false;
      if (!handedOver) destroyArray(array);
    }
    return;
  }
  struct Search {
    uint32_t serial;
    std::vector<vxArray*> loose;
    static void visit(void* pointer, void* context) {
      auto* search = static_cast<Search*>(context);
      auto* array = static_cast<vxArray*>(pointer);
      if (array->serial == search->serial && array->owner == nullptr) search->loose.push_back(array);
    }
  } search{serial, {}};
  {
    // Another thread's arrays are looked at only for their serial, which
    // never changes; the registry's lock keeps them from going meanwhile.
    Locked locked(registry.lock);
    registry.arrays.forEach([&](void* pointer) { Search::visit(pointer, &search); });
  }
  forEachOwnSlabArray(self, &Search::visit, &search);
  std::vector<vxArray*>& loose = search.loose;
  for (vxArray* array : loose) {
    if (array->inSlot) {
      array->inSlot = false;
      if (!handedOver) destroyArray(array);  // in a slot, but the call failed
      continue;
    }
    ++result.arraysLeft;
    destroyArray(array);
  }
}

}  // namespace

ThreadHost* newThreadHost() {
  auto* self = new (std::nothrow) ThreadHost;
  if (self == nullptr) {
    std::fprintf(stderr, "standin: no memory for a thread's host state\n");
    std::abort();
  }
  uint32_t filler = 0;
  do filler = registry.lastFiller.fetch_add(1, std::memory_order_relaxed) + 1;
  while (filler == 0);
  self->filler = filler;
#if !defined(_WIN32)
  if (threadEndReady) pthread_setspecific(threadEnd, self);
#endif
  threadHost = self;
  return self;
}

void raise(const char* identifier, const char* message, bool byHost) {
  CallState& call = thisThread().call;
  if (!call.jumpReady) {
    throw std::runtime_error(std::string(identifier) + ": " + message);
  }
  call.raised = true;
  call.hostRaised = byHost;
  call.identifier = identifier;
  call.message = message;
  call.jumpReady = false;
  std::longjmp(call.jump, 1);
}

void hostError(const char* identifier, const char* format, ...) {
  char message[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  raise(identifier, message, true);
}

}  // namespace standin::detail

using namespace standin::detail;

extern "C" bool standinInCall(void) { return thisThread().call.jumpReady; }

extern "C" void standinAppendConsole(const char* text, size_t length) {
  thisThread().call.console.append(text, length);
}

extern "C" void standinRaise(const char* identifier, const char* message) {
  raise(identifier != nullptr ? identifier : "", message != nullptr ? message : "", false);
}

namespace standin {

CallResult callPlugin(PluginEntry entry, int outputCount, const std::vector<const vxArray*>& inputs,
                      const CallOptions& options) {
  ThreadHost& self = thisThread();
  CallState& call = self.call;
  if (call.active) {
    std::fprintf(stderr, "standin: callPlugin while another call is running\n");
    std::abort();
  }
  CallResult result;
  const size_t slotCount = outputCount > 1 ? static_cast<size_t>(outputCount) : 1;
  std::vector<vxArray*> slots(slotCount + kGuardSlots, kSlotSentinel);
  for (size_t i = 0; i < slotCount; ++i) slots[i] = nullptr;
  std::vector<const vxArray*> arguments(inputs);
  arguments.push_back(nullptr);  // so that the list is never empty

  call.active = true;
  uint32_t serial = 0;
  do serial = registry.lastSerial.fetch_add(1, std::memory_order_relaxed) + 1;
  while (serial == 0);  // 0 tags what is made outside a call
  call.serial = serial;
  call.limit = options.memoryLimit != 0 ? options.memoryLimit : defaultMemoryLimit();
  call.held = 0;
  call.peak = 0;
  call.badFrees = 0;
  call.looseArrays = 0;
  call.fresh = nullptr;
  call.raised = false;
  call.hostRaised = false;
  call.identifier.clear();
  call.message.clear();
  call.console.clear();

  call.jumpReady = true;
  enterPlugin(call, entry, outputCount, slots.data(), static_cast<int>(inputs.size()), arguments.data());
  call.jumpReady = false;

  result.raised = call.raised;
  result.hostRaised = call.hostRaised;
  if (call.raised) result.error = HostError{call.identifier, call.message};
  result.console = std::move(call.console);
  result.badFrees = call.badFrees;
  notePeak(call);
  result.peakBytes = call.peak;

  reclaimBlocks(call, result, call.serial);
  // The slots are looked at after an error too: what the plug-in put there was
  // handed over, and is not counted as left; but only a clean call returns it.
  const bool raisedBefore = result.raised;
  size_t claimed = 0;
  const bool slotsGood = claimSlots(result, slots.data(), slotCount, call.serial, claimed);
  if (!raisedBefore && slotsGood) {
    size_t used = slotCount;
    while (used > 0 && slots[used - 1] == nullptr) --used;
    for (size_t i = 0; i < used; ++i) result.outputs.emplace_back(slots[i]);
  }
  reclaimArrays(self, result, slots.data(), slotCount, claimed, call.serial, !raisedBefore && slotsGood);

  call.fresh = nullptr;  // handed over, if it was not destroyed: the caller's now
  call.active = false;
  return result;
}

}  // namespace standin
