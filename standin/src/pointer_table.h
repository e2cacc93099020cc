// A flat registry of live pointers: open addressing with linear probing, and
// deletion by backward shift, so there are no tombstones to clean up. The host
// looks every pointer up here before it touches the memory behind it.
//
// Storage comes from malloc and growth reports failure instead of throwing:
// the table is used inside a plug-in's call, where an exception must not pass.
#pragma once

#include <cstddef>
#include <cstdint>

namespace standin::detail {

class PointerTable {
 public:
  struct Entry {
    uintptr_t key;    // the pointer; 0 marks a free slot
    size_t bytes;     // bytes charged for it
    uint32_t serial;  // the call that made it; 0 = made outside a call
  };

  PointerTable() = default;
  PointerTable(const PointerTable&) = delete;
  PointerTable& operator=(const PointerTable&) = delete;
  ~PointerTable();

  size_t size() const { return count_; }

  // Adds a pointer that is not in the table. False when the table could not grow.
  bool insert(const void* pointer, size_t bytes, uint32_t serial);
  // The entry of a pointer, or null. Valid until the next insert or erase.
  Entry* find(const void* pointer);
  // Removes an entry that find returned.
  void erase(Entry* entry);
  // Halves the storage while it is mostly empty (best effort).
  void shrinkIfSparse();

  template <class Visit>
  void forEach(Visit&& visit) const {
    for (size_t i = 0; i < capacity_; ++i) {
      if (slots_[i].key != 0) visit(slots_[i]);
    }
  }

 private:
  size_t home(uintptr_t key) const;
  bool rehash(unsigned bits);

  Entry* slots_ = nullptr;  // capacity_ slots
  size_t capacity_ = 0;     // 0 or a power of two
  unsigned bits_ = 0;       // capacity_ == 1 << bits_
  size_t count_ = 0;        // occupied slots; at most half of capacity_
};

}  // namespace standin::detail
