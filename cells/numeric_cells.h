// The RK number encoding of NUMBER-like cells.
#pragma once

#include <cstdint>

namespace cellsift {

double decodeRk(uint32_t rk);

}  // namespace cellsift
