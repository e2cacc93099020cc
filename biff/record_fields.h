// The contract every record handler follows.
//
// A handler is called at nesting depth 0 with the cursor at the first body byte
// and `remaining` equal to the body length. `remaining` is the 16-bit count of
// the current record's body bytes not yet consumed: every field read or byte
// passed over is taken off it, modulo 2^16, so the cursor plus `remaining` read
// as a signed 16-bit value is the end of the current record. Every handler but
// EOF ends in the common tail, which moves the cursor there. A field that the
// input ends inside raises the read error with the field's site code.
#pragma once

#include <cstdint>

#include "biff/byte_cursor.h"
#include "biff/messages.h"
#include "biff/state_lifecycle.h"

namespace cellsift {

// Moves the cursor to the end of the current record and returns Continue.
inline RecordResult commonTail(ParseState& state, uint16_t remaining) {
  movePosition(state, static_cast<int16_t>(remaining));
  return RecordResult::Continue;
}

// Passes over `count` bytes without reading them: the count comes off `remaining`
// and the cursor moves by it taken as a signed 16-bit value, as the common tail does.
inline void skipBytes(ParseState& state, uint16_t& remaining, uint32_t count) {
  const auto wrapped = static_cast<uint16_t>(count);
  remaining = static_cast<uint16_t>(remaining - wrapped);
  movePosition(state, static_cast<int16_t>(wrapped));
}

// Field reads of a record body: read, take the width off `remaining`, and raise the
// site-coded read error when the input ends inside the field.
inline uint8_t fieldU8(ParseState& state, uint16_t& remaining, int site) {
  uint8_t value = 0;
  if (!readU8(state, value)) raiseFormatError(state, kReadErrorFormat, site);
  remaining = static_cast<uint16_t>(remaining - 1);
  return value;
}

inline uint16_t fieldU16(ParseState& state, uint16_t& remaining, int site) {
  uint16_t value = 0;
  if (!readU16(state, value)) raiseFormatError(state, kReadErrorFormat, site);
  remaining = static_cast<uint16_t>(remaining - 2);
  return value;
}

inline uint32_t fieldU32(ParseState& state, uint16_t& remaining, int site) {
  uint32_t value = 0;
  if (!readU32(state, value)) raiseFormatError(state, kReadErrorFormat, site);
  remaining = static_cast<uint16_t>(remaining - 4);
  return value;
}

inline double fieldF64(ParseState& state, uint16_t& remaining, int site) {
  double value = 0;
  if (!readF64(state, value)) raiseFormatError(state, kReadErrorFormat, site);
  remaining = static_cast<uint16_t>(remaining - 8);
  return value;
}

inline void fieldBytes(ParseState& state, uint16_t& remaining, void* destination, int32_t n, int site) {
  if (!readBytes(state, destination, n)) raiseFormatError(state, kReadErrorFormat, site);
  remaining = static_cast<uint16_t>(remaining - static_cast<uint16_t>(n));
}

// The same for n bytes that are used where they lie in the input, without a copy.
inline const uint8_t* fieldSpan(ParseState& state, uint16_t& remaining, int32_t n, int site) {
  if (!cursorHas(state, n)) raiseFormatError(state, kReadErrorFormat, site);
  const uint8_t* span = state.data + state.position;
  state.position += n;
  remaining = static_cast<uint16_t>(remaining - static_cast<uint16_t>(n));
  return span;
}

// The body of the current record as far as the input holds it. The complete
// reading's handlers of records that the exact reading passes over read inside
// it: a field past its end is not there, and nothing is raised.
struct BodyView {
  const uint8_t* bytes;
  int32_t length;

  bool has(int32_t offset, int32_t n) const { return offset >= 0 && n >= 0 && offset <= length - n; }
  uint8_t u8(int32_t offset) const { return bytes[offset]; }
  uint16_t u16(int32_t offset) const { return loadU16(bytes + offset); }
  uint32_t u32(int32_t offset) const { return loadU32(bytes + offset); }
  double f64(int32_t offset) const {
    const uint64_t bits = loadU64(bytes + offset);
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
};

inline BodyView bodyView(const ParseState& state, uint16_t remaining) {
  if (state.position < 0 || state.position > state.dataLength) return {state.data, 0};
  const int32_t available = state.dataLength - state.position;
  return {state.data + state.position, remaining < available ? static_cast<int32_t>(remaining) : available};
}

}  // namespace cellsift
