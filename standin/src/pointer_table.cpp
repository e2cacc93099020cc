#include "pointer_table.h"

#include <cstdlib>

namespace standin::detail {

namespace {
constexpr unsigned kMinBits = 8;
}

PointerTable::~PointerTable() {
  std::free(slots_);
  slots_ = nullptr;  // a late look-up, in another object's destructor at exit, finds nothing
  capacity_ = 0;
  count_ = 0;
}

bool PointerTable::grow() {
  const unsigned bits = capacity_ == 0 ? kMinBits : bits_ + 1;
  if (bits >= sizeof(size_t) * 8 - 4) return false;
  const size_t capacity = size_t{1} << bits;
  auto* slots = static_cast<uintptr_t*>(std::calloc(capacity, sizeof(uintptr_t)));
  if (slots == nullptr) return false;
  uintptr_t* old = slots_;
  const size_t oldCapacity = capacity_;
  slots_ = slots;
  capacity_ = capacity;
  bits_ = bits;
  const size_t mask = capacity - 1;
  for (size_t i = 0; i < oldCapacity; ++i) {
    if (old[i] == 0) continue;
    size_t j = home(old[i]);
    while (slots_[j] != 0) j = (j + 1) & mask;
    slots_[j] = old[i];
  }
  std::free(old);
  return true;
}

bool PointerTable::insert(const void* pointer) {
  if ((count_ + 1) * 2 > capacity_ && !grow()) return false;
  const auto key = reinterpret_cast<uintptr_t>(pointer);
  const size_t mask = capacity_ - 1;
  size_t i = home(key);
  while (slots_[i] != 0) i = (i + 1) & mask;
  slots_[i] = key;
  ++count_;
  return true;
}

bool PointerTable::erase(const void* pointer) {
  uintptr_t* slot = slotOf(pointer);
  if (slot == nullptr) return false;
  const size_t mask = capacity_ - 1;
  size_t hole = static_cast<size_t>(slot - slots_);
  // Move back every entry of the run after the hole that may not stay where it
  // is: one whose home lies cyclically outside (hole, j].
  for (size_t j = (hole + 1) & mask; slots_[j] != 0; j = (j + 1) & mask) {
    const size_t k = home(slots_[j]);
    const bool stays = hole <= j ? (hole < k && k <= j) : (hole < k || k <= j);
    if (!stays) {
      slots_[hole] = slots_[j];
      hole = j;
    }
  }
  slots_[hole] = 0;
  --count_;
  return true;
}

}  // namespace standin::detail
