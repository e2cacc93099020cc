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

}  // namespace cellsift
