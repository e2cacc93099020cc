// The RK number encoding of NUMBER-like cells.
#pragma once

#include <cstdint>

double decodeRk(uint32_t rk);
