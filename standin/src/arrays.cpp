// Arrays: double, uint8, char (one byte per character) and cell matrices,
// column by column, each one allocation of header and elements.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "checked_size.h"
#include "checkers.h"
#include "host_state.h"
#include "pages.h"

#if defined(__SSE2__) && !defined(STANDIN_TSAN)
#include <emmintrin.h>
#endif

namespace standin::detail {

namespace {

using ull = unsigned long long;

ull address(const void* pointer) { return static_cast<ull>(reinterpret_cast<uintptr_t>(pointer)); }

size_t elementSize(ArrayClass arrayClass) {
  switch (arrayClass) {
    case ArrayClass::Double:
      return sizeof(double);
    case ArrayClass::Uint8:
      return 1;
    case ArrayClass::Char:
      return 1;
    case ArrayClass::Cell:
      return sizeof(vxArray*);
  }
  return 1;
}

// True when array is the thread's registered array found last, still live.
inline bool foundLast(const ThreadHost& self, const void* array) {
  return array == self.lastRegistered && array != nullptr &&
         self.lastRegisteredAt == registry.arraysGone.load(std::memory_order_acquire);
}

// The array behind a pointer handed to the host; raises for anything else. The
// array found last is answered here, without a call of lookUpArray.
vxArray* requireArray(const vxArray* array, const char* what) {
  vxArray* found = foundLast(thisThread(), array) ? const_cast<vxArray*>(array) : lookUpArray(array);
  if (found == nullptr)
    hostError("standin:badArray", "%s: 0x%llx is not an array of the host", what, address(array));
  return found;
}

size_t elementCount(const vxArray* array) { return array->rows * array->cols; }  // fits: it was allocated

// A cell matrix has one word after its cells: while it is torn down, the count of
// cells still to look at. Strings, the most numerous arrays, need no such field.
size_t trailerBytes(ArrayClass arrayClass) { return arrayClass == ArrayClass::Cell ? sizeof(size_t) : 0; }
size_t& scanOf(vxArray* cellMatrix) {
  return *reinterpret_cast<size_t*>(static_cast<vxArray**>(dataOf(cellMatrix)) + elementCount(cellMatrix));
}

// The call's array made last is `array`; the one before, no longer the fresh
// one, is counted among the loose arrays.
inline void makeFresh(CallState& call, vxArray* array) {
  if (call.fresh != nullptr) ++call.looseArrays;
  call.fresh = array;
}

[[noreturn]] void noMemoryFor(const CallState& call, const char* what, size_t total) {
  hostError("standin:outOfMemory", "%s of %llu bytes: the system has no memory for it (limit %llu bytes)",
            what, static_cast<ull>(total), static_cast<ull>(call.limit));
}

void releaseArray(ThreadHost& self, vxArray* array, SlabRelease& release) {
  const size_t bytes = arrayBytes(array);
  discharge(self.call, array->serial, bytes);
  if (array == self.call.fresh) self.call.fresh = nullptr;
  if (!arrayInSlab(bytes)) {
    // No slab's lock is held while the registry's is taken: a call's end takes
    // the registry's and then its own slabs' (forEachOwnSlabArray).
    release.leave();
    {
      Locked locked(registry.lock);
      registry.arrays.erase(array);
      registry.arraysGone.fetch_add(1, std::memory_order_relaxed);
    }
    if (array == self.lastRegistered) self.lastRegistered = nullptr;
  }
  array->~vxArray_tag();
  releaseArrayMemory(array, bytes, release);
}

}  // namespace

// Makes an array, elements zeroed when asked; raises when it cannot.
vxArray* createArray(ArrayClass arrayClass, size_t rows, size_t cols, bool zeroed, const char* what) {
  size_t count = 0;
  size_t dataBytes = 0;
  size_t total = 0;
  if (!checkedMul(rows, cols, count) || !checkedMul(count, elementSize(arrayClass), dataBytes) ||
      !checkedAdd(dataBytes, kArrayHeaderBytes + trailerBytes(arrayClass), total)) {
    hostError("standin:outOfMemory", "%s of %llu x %llu elements of %llu bytes: the size overflows", what,
              static_cast<ull>(rows), static_cast<ull>(cols), static_cast<ull>(elementSize(arrayClass)));
  }
  ThreadHost& self = thisThread();
  CallState& call = self.call;
  checkLimit(call, total, what);
  void* memory = acquireArrayMemory(self, total, zeroed);
  if (memory == nullptr) noMemoryFor(call, what, total);
  const uint32_t serial = currentSerial(call);
  auto* array = new (memory) vxArray_tag{arrayClass, false, false, serial, rows, cols, nullptr};
  if (!arrayInSlab(total)) {
    bool registered = false;
    {
      Locked locked(registry.lock);
      registered = registry.arrays.insert(array);
    }
    if (!registered) {
      SlabRelease release;
      releaseArrayMemory(memory, total, release);
      hostError("standin:outOfMemory", "%s: the host's array registry cannot grow", what);
    }
  }
  charge(call, serial, total);
  if (serial != 0) {
    if (arrayClass == ArrayClass::Cell) {
      ++call.looseArrays;
    } else {
      makeFresh(call, array);
    }
  }
  return array;
}

namespace {

constexpr const char* kCreateString = "vxCreateString";
constexpr size_t kSlabTextLargest = kSlabLargest - kArrayHeaderBytes;

// A string of length characters from a slab, its characters not yet written:
// the limit, the charge and the count of loose arrays in one pass. The charge
// leaves the peak behind (notePeak).
__attribute__((always_inline)) inline vxArray* slabString(size_t length) {
  const size_t total = kArrayHeaderBytes + length;
  ThreadHost& self = thisThread();
  CallState& call = self.call;
  const bool active = call.active;
  const uint32_t serial = active ? call.serial : 0;
  if (active && overLimitWith(call, total)) overLimit(call, total, kCreateString);
  void* memory = acquireSlabMemory(self, total);
  if (memory == nullptr) noMemoryFor(call, kCreateString, total);
  auto* array = new (memory)
      vxArray_tag{ArrayClass::Char, false, false, serial, length == 0 ? 0u : 1u, length, nullptr};
  if (active) {
    call.held += total;
    makeFresh(call, array);
  }
  return array;
}

// A string of length characters: 1 x length, or 0 x 0. Most are short, the
// texts of a grid, made by the million: those come from a slab straight away,
// with no overflow test for their size. Longer ones take the general way.
vxArray* createString(size_t length) {
  if (length > kSlabTextLargest)
    return createArray(ArrayClass::Char, length == 0 ? 0 : 1, length, false, kCreateString);
  return slabString(length);
}

#if defined(__SSE2__) && !defined(STANDIN_TSAN)
// A text of fewer than 32 characters is measured and copied from one pair of
// 16-byte loads. They may read past its terminator, but never into the next
// page; so they are made only when the 32 bytes lie in one page. A slab
// string's characters are followed by its padding up to the next 16 bytes: the
// stores of whole 16 bytes stay inside its own allocation.
//
// Under a memory checker (checkers.h) the loads are made only when all 32 bytes
// are addressable to it (else strlen and memcpy), and the characters are
// copied by memcpy, since the padding after them is no-access there. Bytes past
// the terminator may be undefined to memcheck: no branch depends on them. The
// thread sanitizer, for which a read past a text's end could meet another
// thread's write, is kept from it at build time.
constexpr uintptr_t kPageBytes = 4096;
constexpr size_t kQuickText = 32;

vxArray* quickString(const char* text) {
  if ((reinterpret_cast<uintptr_t>(text) & (kPageBytes - 1)) > kPageBytes - kQuickText) return nullptr;
  const bool checked = checkedReads();
  if (checked && !readable(text, kQuickText)) [[unlikely]]
    return nullptr;
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16));
  const __m128i zero = _mm_setzero_si128();
  const unsigned zeroes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, zero))) |
                          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, zero))) << 16;
  if (zeroes == 0) return nullptr;
  const auto length = static_cast<size_t>(__builtin_ctz(zeroes));
  vxArray* array = slabString(length);
  auto* chars = static_cast<unsigned char*>(dataOf(array));
  if (checked) [[unlikely]] {
    std::memcpy(chars, text, length);
  } else if (length != 0) {
    // Up to 16 characters: the high half goes where the low half then lands.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(chars + (length > 16 ? 16 : 0)), high);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(chars), low);
  }
  return array;
}
#endif

}  // namespace

size_t arrayBytes(const vxArray* array) {
  // fits: it was allocated
  return kArrayHeaderBytes + elementCount(array) * elementSize(array->arrayClass) +
         trailerBytes(array->arrayClass);
}

vxArray* lookUpArray(const void* array) {
  if (array == nullptr) return nullptr;
  ThreadHost& self = thisThread();
  if (!foundLast(self, array) && !slabArrayAt(self, array)) {
    Locked locked(registry.lock);
    if (!registry.arrays.contains(array)) return nullptr;
    self.lastRegistered = array;
    self.lastRegisteredAt = registry.arraysGone.load(std::memory_order_relaxed);
  }
  return static_cast<vxArray*>(const_cast<void*>(array));
}

// Depth first without recursion: a dying cell matrix keeps in its scan word how many of
// its cells are still to look at, and a finished array hands back to its owner.
void destroyArray(vxArray* root) {
  ThreadHost& self = thisThread();
  CallState& call = self.call;
  if (root->owner == nullptr && root != call.fresh && call.active && root->serial == call.serial)
    --call.looseArrays;  // the fresh one is not counted, and releaseArray forgets it
  SlabRelease release;
  vxArray* node = root;
  for (;;) {
    if (node->arrayClass == ArrayClass::Cell) {
      if (!node->dying) {
        node->dying = true;
        scanOf(node) = elementCount(node);
      }
      auto** cells = static_cast<vxArray**>(dataOf(node));
      vxArray* child = nullptr;
      size_t& scan = scanOf(node);
      while (child == nullptr && scan > 0) {
        --scan;
        child = cells[scan];
        cells[scan] = nullptr;
      }
      if (child != nullptr) {
        node = child;
        continue;
      }
    }
    vxArray* owner = node->owner;
    const bool done = node == root;
    releaseArray(self, node, release);
    if (done) return;
    node = owner;
  }
}

}  // namespace standin::detail

using namespace standin::detail;
using standin::ArrayClass;

extern "C" bool vxIsNumeric(const vxArray* array) {
  const ArrayClass arrayClass = requireArray(array, "vxIsNumeric")->arrayClass;
  return arrayClass == ArrayClass::Double || arrayClass == ArrayClass::Uint8;
}

extern "C" bool vxIsChar(const vxArray* array) {
  return requireArray(array, "vxIsChar")->arrayClass == ArrayClass::Char;
}

extern "C" size_t vxGetM(const vxArray* array) { return requireArray(array, "vxGetM")->rows; }

extern "C" size_t vxGetN(const vxArray* array) { return requireArray(array, "vxGetN")->cols; }

extern "C" int vxGetString_730(const vxArray* array, char* buffer, size_t length) {
  const vxArray* source = requireArray(array, "vxGetString_730");
  if (length == 0) return 1;
  if (buffer == nullptr)
    hostError("standin:badArgument", "vxGetString_730: null buffer of %llu bytes", static_cast<ull>(length));
  if (source->arrayClass != ArrayClass::Char) {
    buffer[0] = '\0';
    return 1;
  }
  const size_t count = elementCount(source);
  const size_t copied = count < length - 1 ? count : length - 1;
  std::memcpy(buffer, dataOf(source), copied);
  buffer[copied] = '\0';
  return copied == count ? 0 : 1;
}

extern "C" void* vxGetData(const vxArray* array) { return dataOf(requireArray(array, "vxGetData")); }

extern "C" vxArray* vxCreateDoubleMatrix_730(size_t rows, size_t cols, int complexity) {
  if (complexity != 0) {
    hostError("standin:badArgument",
              "vxCreateDoubleMatrix_730: complexity %d; this host makes real matrices only", complexity);
  }
  return createArray(ArrayClass::Double, rows, cols, true, "vxCreateDoubleMatrix_730");
}

extern "C" double* vxGetPr(const vxArray* array) {
  vxArray* found = requireArray(array, "vxGetPr");
  if (found->arrayClass != ArrayClass::Double)
    hostError("standin:badArray", "vxGetPr: the array is not a double array");
  return static_cast<double*>(dataOf(found));
}

extern "C" double vxGetNaN(void) { return std::numeric_limits<double>::quiet_NaN(); }

extern "C" vxArray* vxCreateCellMatrix_730(size_t rows, size_t cols) {
  return createArray(ArrayClass::Cell, rows, cols, true, "vxCreateCellMatrix_730");
}

extern "C" vxArray* vxCreateString(const char* text) {
  if (text == nullptr) hostError("standin:badArgument", "vxCreateString: null text");
#if defined(__SSE2__) && !defined(STANDIN_TSAN)
  if (vxArray* array = quickString(text)) return array;
#endif
  const size_t length = std::strlen(text);
  vxArray* array = createString(length);
  std::memcpy(dataOf(array), text, length);
  return array;
}

extern "C" void vxSetCell_730(vxArray* cells, size_t index, vxArray* value) {
  vxArray* matrix = requireArray(cells, "vxSetCell_730");
  if (matrix->arrayClass != ArrayClass::Cell)
    hostError("standin:badArray", "vxSetCell_730: the array is not a cell matrix");
  if (index >= elementCount(matrix)) {
    hostError("standin:badIndex", "vxSetCell_730: index %llu is outside the %llu x %llu cell matrix",
              static_cast<ull>(index), static_cast<ull>(matrix->rows), static_cast<ull>(matrix->cols));
  }
  auto** slots = static_cast<vxArray**>(dataOf(matrix));
  vxArray* old = slots[index];
  CallState& call = thisThread().call;
  if (value == call.fresh && value != nullptr) {
    // Made last by this call, live, in no cell (so not this one's) and no cell
    // matrix: the checks below would all pass, and the look-up find it. It was
    // not among the counted loose arrays.
    call.fresh = nullptr;
    value->owner = matrix;
  } else if (old == value) {
    return;
  } else if (value != nullptr) {
    const vxArray* content = requireArray(value, "vxSetCell_730");
    if (content->owner != nullptr) {
      hostError("standin:badArray", "vxSetCell_730: the array 0x%llx is already in a cell matrix",
                address(content));
    }
    if (call.active && content->serial != call.serial) {
      hostError("standin:badArray", "vxSetCell_730: the array 0x%llx belongs to the caller, not to this call",
                address(content));
    }
    // Only a cell matrix can be among the matrix's owners.
    for (const vxArray* outer = matrix; content->arrayClass == ArrayClass::Cell && outer != nullptr;
         outer = outer->owner) {
      if (outer == content) hostError("standin:badArray", "vxSetCell_730: a cell matrix cannot hold itself");
    }
    value->owner = matrix;
    if (call.active) --call.looseArrays;  // made by this call, checked above
  }
  slots[index] = value;
  if (old != nullptr) destroyArray(old);
}
