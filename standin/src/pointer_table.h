// A flat registry of live pointers: open addressing with linear probing, and
// deletion by backward shift, so there are no tombstones to clean up. The host
// looks every pointer up here before it touches the memory behind it; what it
// knows about a pointer lives in a header beside the memory, read only after
// the pointer has been found.
//
// Storage comes from malloc and growth reports failure instead of throwing:
// the table is used inside a plug-in's call, where an exception must not pass.
// It never shrinks, so that calls of the same size do not pay for growth again.
#pragma once

#include <cstddef>
#include <cstdint>

namespace standin::detail {

class PointerTable {
 public:
  PointerTable() = default;
  PointerTable(const PointerTable&) = delete;
  PointerTable& operator=(const PointerTable&) = delete;
  ~PointerTable();

  size_t size() const { return count_; }

  // Adds a pointer that is not in the table. False when the table could not grow.
  bool insert(const void* pointer);
  bool contains(const void* pointer) const { return slotOf(pointer) != nullptr; }
  // Removes a pointer; false when it was not there.
  bool erase(const void* pointer);

  // Visits every pointer; the visit must not change the table.
  template <class Visit>
  void forEach(Visit&& visit) const {
    for (size_t i = 0; i < capacity_; ++i) {
      if (slots_[i] != 0) visit(reinterpret_cast<void*>(slots_[i]));
    }
  }

 private:
  // Pointers made one after another lie close together, and the home keeps them
  // close: the pointer's 64 KiB region is scattered by Fibonacci hashing, its
  // 16-byte unit inside the region is kept as an offset. A run of allocations
  // then probes a few neighbouring cache lines instead of one random line each
  // (a miss to memory per array in a table of millions). Live blocks are at
  // least 48 bytes apart, so a region fills at most a third of its slots.
  size_t home(uintptr_t key) const {
    const uint64_t region = (static_cast<uint64_t>(key) >> 16) * 0x9E3779B97F4A7C15ull;
    const uint64_t unit = (static_cast<uint64_t>(key) >> 4) & 0xFFF;
    return static_cast<size_t>(((region >> (64 - bits_)) + unit) & (capacity_ - 1));
  }
  uintptr_t* slotOf(const void* pointer) const {
    const auto key = reinterpret_cast<uintptr_t>(pointer);
    if (count_ == 0 || key == 0) return nullptr;
    const size_t mask = capacity_ - 1;
    for (size_t i = home(key);; i = (i + 1) & mask) {
      if (slots_[i] == key) return &slots_[i];
      if (slots_[i] == 0) return nullptr;
    }
  }
  bool grow();

  uintptr_t* slots_ = nullptr;  // capacity_ slots; 0 marks a free one
  size_t capacity_ = 0;         // 0 or a power of two
  unsigned bits_ = 0;           // capacity_ == 1 << bits_
  size_t count_ = 0;            // occupied slots; at most half of capacity_
};

}  // namespace standin::detail
