// The RK number encoding of NUMBER-like cells, and the MULRK list bound.
#pragma once

#include <cstdint>

namespace cellsift {

double decodeRk(uint32_t rk);

// Longest MULRK cell list taken: 256 cells of 6 bytes.
constexpr int32_t kMulRkListCapacity = 1536;

}  // namespace cellsift
