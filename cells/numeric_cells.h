// The RK number encoding of NUMBER-like cells.
#pragma once

#include <bit>
#include <cstdint>

namespace cellsift {

// RK: bit 0 = divide by 100; bit 1 = bits 2..31 are a signed integer (shifted
// right arithmetically), else the upper 30 bits of a double whose lower 32 bits
// are zero. Inline: both walks decode one per RK cell.
inline double decodeRk(uint32_t rk) {
  double value = (rk & 0x02) != 0 ? static_cast<double>(static_cast<int32_t>(rk) >> 2)
                                  : std::bit_cast<double>(static_cast<uint64_t>(rk & 0xFFFFFFFCU) << 32);
  if ((rk & 0x01) != 0) value /= 100.0;
  return value;
}

}  // namespace cellsift
