#include "pointer_table.h"

#include <cstdlib>

namespace standin::detail {

namespace {
constexpr unsigned kMinBits = 6;
}

PointerTable::~PointerTable() { std::free(slots_); }

// Fibonacci hashing on the pointer value: blocks are aligned, so the low bits
// alone would crowd the table.
size_t PointerTable::home(uintptr_t key) const {
  return static_cast<size_t>((static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ull) >> (64 - bits_));
}

bool PointerTable::rehash(unsigned bits) {
  const size_t capacity = size_t{1} << bits;
  auto* slots = static_cast<Entry*>(std::calloc(capacity, sizeof(Entry)));
  if (slots == nullptr) return false;
  Entry* old = slots_;
  const size_t oldCapacity = capacity_;
  slots_ = slots;
  capacity_ = capacity;
  bits_ = bits;
  const size_t mask = capacity - 1;
  for (size_t i = 0; i < oldCapacity; ++i) {
    if (old[i].key == 0) continue;
    size_t j = home(old[i].key);
    while (slots_[j].key != 0) j = (j + 1) & mask;
    slots_[j] = old[i];
  }
  std::free(old);
  return true;
}

bool PointerTable::insert(const void* pointer, size_t bytes, uint32_t serial) {
  if ((count_ + 1) * 2 > capacity_) {
    if (!rehash(capacity_ == 0 ? kMinBits : bits_ + 1)) return false;
  }
  const auto key = reinterpret_cast<uintptr_t>(pointer);
  const size_t mask = capacity_ - 1;
  size_t i = home(key);
  while (slots_[i].key != 0) i = (i + 1) & mask;
  slots_[i] = Entry{key, bytes, serial};
  ++count_;
  return true;
}

PointerTable::Entry* PointerTable::find(const void* pointer) {
  const auto key = reinterpret_cast<uintptr_t>(pointer);
  if (count_ == 0 || key == 0) return nullptr;
  const size_t mask = capacity_ - 1;
  for (size_t i = home(key);; i = (i + 1) & mask) {
    if (slots_[i].key == key) return &slots_[i];
    if (slots_[i].key == 0) return nullptr;
  }
}

void PointerTable::erase(Entry* entry) {
  const size_t mask = capacity_ - 1;
  size_t hole = static_cast<size_t>(entry - slots_);
  // Move back every entry of the run after the hole that may not stay where it
  // is: one whose home lies cyclically outside (hole, j].
  for (size_t j = (hole + 1) & mask; slots_[j].key != 0; j = (j + 1) & mask) {
    const size_t k = home(slots_[j].key);
    const bool stays = hole <= j ? (hole < k && k <= j) : (hole < k || k <= j);
    if (!stays) {
      slots_[hole] = slots_[j];
      hole = j;
    }
  }
  slots_[hole].key = 0;
  --count_;
}

void PointerTable::shrinkIfSparse() {
  unsigned bits = bits_;
  while (bits > kMinBits && count_ * 8 < (size_t{1} << bits)) --bits;
  if (bits != bits_) rehash(bits);
}

}  // namespace standin::detail
