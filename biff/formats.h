// The workbook's number formats as far as the complete reading needs them: which
// XF shows its numbers as dates or times. FORMAT records give format strings by
// index; XF records name a format each; a cell names its XF.
#pragma once

#include <cstdint>
#include <string_view>

#include "biff/parse_state.h"

namespace cellsift {

// The kind of a number by its XF, as a walk holds it: a date or a duration
// where the XF's format shows one, a number otherwise (an XF that no record
// gave included).
struct XfKinds {
  const uint8_t* kinds;
  uint32_t count;
  bool hasDates;  // some XF's numbers are dates or durations

  uint8_t of(uint16_t xf) const { return xf < count ? kinds[xf] : static_cast<uint8_t>(kKindNumber); }
};

inline XfKinds xfKindsOf(const ParseState& state) {
  return {state.xfKinds, state.xfKinds != nullptr ? static_cast<uint32_t>(state.xfCount) : 0U, state.xfDates};
}

// The kind a number stored by a cell of this XF takes: kMapNumber in the exact reading.
inline uint8_t numberKind(const ParseState& state, uint16_t xf) {
  return state.complete != nullptr ? xfKindsOf(state).of(xf) : kMapNumber;
}

// Once the sheet's formats are read (the end of the extent pass): each XF's kind.
void makeXfKinds(ParseState& state);
void releaseFormats(ParseState& state);

// The kind of the numbers a format string shows: kKindDuration where it shows
// elapsed time ([h], [m] or [s], any number of the letter); kKindDate where,
// outside quoted text, escaped characters, [...] parts, General and the
// exponents E+ E-, it has more of the date codes y m d h s (and, in a format
// that names its locale, [$-411], the era and calendar codes e g b) than of
// 0 # ?; kKindNumber otherwise.
uint8_t formatKind(std::string_view format);
// The kind of a built-in format index's numbers (no FORMAT record needs to
// give them): the dates and times, the elapsed time of 46, numbers.
uint8_t builtInFormatKind(uint16_t index);

}  // namespace cellsift
