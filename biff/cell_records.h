// The rules of the cell records that both walks apply: the general walk's
// handlers (biff/numeric_records.cpp, biff/text_records.cpp) and the fast walks
// (biff/fast_walk.cpp) decode through these, so a rule is written once.
#pragma once

#include <bit>
#include <cstdint>

namespace cellsift {

// RK: bit 0 = divide by 100; bit 1 = bits 2..31 are a signed integer (shifted
// right arithmetically), else the upper 30 bits of a double whose lower 32 bits
// are zero.
//
// Both flags are applied by masks, not branches: rows mix integers, hundredths
// and doubles at random, which mispredicts branches. Both readings are made and
// one is kept bit for bit (a division by 1 would quiet a signalling NaN).
inline double decodeRk(uint32_t rk) {
  const uint64_t asInteger = std::bit_cast<uint64_t>(static_cast<double>(static_cast<int32_t>(rk) >> 2));
  const uint64_t asDouble = static_cast<uint64_t>(rk & 0xFFFFFFFCU) << 32;
  const uint64_t integerMask = 0 - static_cast<uint64_t>((rk >> 1) & 1);
  const uint64_t value = (asInteger & integerMask) | (asDouble & ~integerMask);
  const uint64_t hundredths = std::bit_cast<uint64_t>(std::bit_cast<double>(value) / 100.0);
  const uint64_t hundredthsMask = 0 - static_cast<uint64_t>(rk & 1);
  return std::bit_cast<double>((hundredths & hundredthsMask) | (value & ~hundredthsMask));
}

// MULRK body, n cells in the columns first..last of one row:
//
//   offset     width  field
//   0          2      row
//   2          2      first column
//   4          6n     cells: XF index (2), RK value (4)
//   4 + 6n     2      last column
//
// The list is 0 to 1536 bytes (256 cells), 6 for each column from the first to the last.
constexpr int32_t kMulRkListCapacity = 1536;

inline int32_t mulRkListLength(int32_t bodyLength) { return bodyLength - 6; }

inline bool mulRkListLengthHolds(int32_t listLength) {
  return (listLength >= 0) & (listLength <= kMulRkListCapacity);
}

inline bool mulRkSpanHolds(int32_t listLength, uint32_t first, uint32_t last) {
  const int32_t span = static_cast<int32_t>(last) - static_cast<int32_t>(first);
  return 6 * span + 6 == listLength;
}

// Both tests, without a branch.
inline bool mulRkSizesHold(int32_t bodyLength, uint32_t first, uint32_t last) {
  const int32_t listLength = mulRkListLength(bodyLength);
  return (static_cast<int>(mulRkListLengthHolds(listLength)) &
          static_cast<int>(mulRkSpanHolds(listLength, first, last))) != 0;
}

// Where the RK value of cell i lies in a MULRK's list.
inline int32_t mulRkValueOffset(int32_t i) { return 6 * i + 2; }

// LABEL: BIFF8 puts an option byte (bit 0 = two-byte characters) after the
// character count, but some writers give BIFF8 sheets the earlier layout. The
// byte is taken as the option byte only in a BIFF8 stream whose body has room
// for it and the characters it announces: a body of exactly 8 + n bytes is the
// earlier layout.
inline bool labelHasOptionByte(int32_t biffVersion, int32_t bodyLength, uint16_t count, uint8_t optionByte) {
  if (biffVersion != 8) return false;
  const int32_t width = (optionByte & 0x01) != 0 ? 2 : 1;
  return bodyLength >= 9 + static_cast<int32_t>(count) * width;
}

}  // namespace cellsift
