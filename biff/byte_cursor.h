// Bounded little-endian reads of the input at the parse state's position.
//
// Every read succeeds only when all of its bytes lie inside the input; only then
// does it deliver the value and move the position. A failed read changes nothing.
// No alignment is assumed. A read never prints or raises: the caller decides.
#pragma once

#include <cstdint>
#include <cstring>

#include "biff/parse_state.h"

namespace cellsift {

// True when n bytes can be taken at the position. Written so that it cannot overflow:
// with position in 0..dataLength, dataLength - position cannot wrap.
inline bool cursorHas(const ParseState& state, int32_t n) {
  return state.position >= 0 && n >= 0 && state.position <= state.dataLength &&
         n <= state.dataLength - state.position;
}

// Little-endian values at a place already known to lie inside the input.
inline uint16_t loadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t loadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t loadU64(const uint8_t* p) {
  return static_cast<uint64_t>(loadU32(p)) | (static_cast<uint64_t>(loadU32(p + 4)) << 32);
}

inline bool readU8(ParseState& state, uint8_t& out) {
  if (!cursorHas(state, 1)) return false;
  out = state.data[state.position];
  state.position += 1;
  return true;
}

inline bool readU16(ParseState& state, uint16_t& out) {
  if (!cursorHas(state, 2)) return false;
  out = loadU16(state.data + state.position);
  state.position += 2;
  return true;
}

inline bool readU32(ParseState& state, uint32_t& out) {
  if (!cursorHas(state, 4)) return false;
  out = loadU32(state.data + state.position);
  state.position += 4;
  return true;
}

inline bool readF64(ParseState& state, double& out) {
  if (!cursorHas(state, 8)) return false;
  const uint64_t bits = loadU64(state.data + state.position);
  std::memcpy(&out, &bits, sizeof out);  // bit for bit: every NaN pattern survives
  state.position += 8;
  return true;
}

inline bool readBytes(ParseState& state, void* destination, int32_t n) {
  if (!cursorHas(state, n)) return false;
  if (n > 0) std::memcpy(destination, state.data + state.position, static_cast<size_t>(n));
  state.position += n;
  return true;
}

// Looks at the 16-bit value at an absolute offset without moving the cursor.
inline bool peekU16At(const ParseState& state, int64_t offset, uint16_t& out) {
  if (offset < 0 || offset > static_cast<int64_t>(state.dataLength) - 2) return false;
  out = loadU16(state.data + offset);
  return true;
}

// Moves the position by a signed amount. A move that would leave the 32-bit range
// pins the position at its edge, where every read fails (the input is below 2^31 bytes).
inline void movePosition(ParseState& state, int32_t delta) {
  const int64_t target = static_cast<int64_t>(state.position) + delta;
  if (target > INT32_MAX) {
    state.position = INT32_MAX;
  } else if (target < INT32_MIN) {
    state.position = INT32_MIN;
  } else {
    state.position = static_cast<int32_t>(target);
  }
}

}  // namespace cellsift
