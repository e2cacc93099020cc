// The complete reading's workbook records: FORMAT, XF, IXFE, DATEMODE, CODEPAGE
// and FILEPASS. The exact reading passes them over.
//
// FORMAT body:
//
//   BIFF      layout
//   2-3       length (1), characters; the index is the record's place among the FORMATs
//   4         2 bytes not used, length (1), characters; the index as in BIFF2-3
//   5-7       index (2), length (1), characters
//   8         index (2), character count (2), option byte (bit 0: two-byte), characters
//
// XF body, the format index:
//
//   BIFF      where
//   2         byte 2, bits 0-5
//   3-4       byte 1
//   5-8       bytes 2-3
//
// A workbook's formats are those of its globals; a BIFF4 workbook's sheet, and a
// BIFF2-4 stream of one sheet, carry their own before their cells.
#include "biff/formats.h"

#include <cstring>
#include <initializer_list>

#include "biff/messages.h"
#include "biff/record_fields.h"
#include "biff/record_handlers.h"
#include "biff/text_decoding.h"

namespace cellsift {
namespace {

constexpr int32_t kFormatIndexes = 65536;

// The pass whose FORMAT and XF records are the sheet's.
bool readsFormats(const ParseState& state) {
  return state.pass == ParsePass::Directory || (state.pass == ParsePass::Extent && state.biff4Workbook);
}

// Three bit sets of the indexes: a FORMAT record gave index i; it shows a
// date; it shows a duration.
constexpr int32_t kFormatWords = kFormatIndexes / 64;

bool bitOf(const uint64_t* words, uint16_t index) { return ((words[index / 64] >> (index % 64)) & 1) != 0; }

void setBit(uint64_t* words, uint16_t index, bool on) {
  const uint64_t bit = uint64_t{1} << (index % 64);
  words[index / 64] = on ? (words[index / 64] | bit) : (words[index / 64] & ~bit);
}

void noteFormat(ParseState& state, uint16_t index, uint8_t kind) {
  if (state.formatBits == nullptr) {
    state.formatBits = static_cast<uint64_t*>(vxCalloc(3 * kFormatWords, sizeof(uint64_t)));
  }
  setBit(state.formatBits, index, true);
  setBit(state.formatBits + kFormatWords, index, kind == kKindDate);
  setBit(state.formatBits + 2 * kFormatWords, index, kind == kKindDuration);
}

uint8_t formatKindOf(const ParseState& state, uint16_t index) {
  if (state.formatBits == nullptr || !bitOf(state.formatBits, index)) return builtInFormatKind(index);
  if (bitOf(state.formatBits + kFormatWords, index)) return kKindDate;
  return bitOf(state.formatBits + 2 * kFormatWords, index) ? kKindDuration : kKindNumber;
}

// The format string's characters as far as its kind needs them: the codes
// are ASCII, and any other character counts as none of them.
uint8_t formatKindIn(const BodyView& body, int32_t at, int32_t count, bool twoByte) {
  char text[256];
  int32_t n = 0;
  const int32_t width = twoByte ? 2 : 1;
  for (int32_t i = 0; i < count && n < static_cast<int32_t>(sizeof text) && body.has(at + i * width, width);
       ++i) {
    const uint32_t c = twoByte ? body.u16(at + 2 * i) : body.u8(at + i);
    text[n++] = c < 0x80 ? static_cast<char>(c) : '~';
  }
  return formatKind(std::string_view(text, static_cast<size_t>(n)));
}

// The format string as UTF-8, to the caller's format hook (the first 255
// characters, all that a FORMAT record of Excel's holds).
void handFormat(ParseState& state, uint16_t index, const BodyView& body, int32_t at, int32_t count,
                bool twoByte) {
  const CompleteHooks* hooks = state.complete;
  if (hooks == nullptr || hooks->format == nullptr) return;
  constexpr int32_t kLongest = 255;
  const int32_t width = twoByte ? 2 : 1;
  int32_t n = count < kLongest ? count : kLongest;
  while (n > 0 && !body.has(at, n * width)) --n;
  char text[kLongest * 4];
  const size_t bytes =
      n > 0 ? charactersToUtf8(state, body.bytes + at, static_cast<size_t>(n), twoByte, text) : 0;
  hooks->format(hooks->context, index, text, bytes);
}

// Notes the format and hands it to the caller's hook.
void readFormat(ParseState& state, uint16_t index, const BodyView& body, int32_t at, int32_t count,
                bool twoByte) {
  noteFormat(state, index, formatKindIn(body, at, count, twoByte));
  handFormat(state, index, body, at, count, twoByte);
}

}  // namespace

RecordResult handleFormat(ParseState& state, uint16_t recordId, uint16_t remaining) {
  if (!readsFormats(state)) return commonTail(state, remaining);
  const BodyView body = bodyView(state, remaining);
  const int32_t order = state.formatCount++;
  if (recordId == kRecordFormatBiff2 || state.biffVersion <= 4) {
    const int32_t at = recordId == kRecordFormatBiff2 ? 0 : 2;
    if (body.has(at, 1) && order < kFormatIndexes)
      readFormat(state, static_cast<uint16_t>(order), body, at + 1, body.u8(at), false);
  } else if (state.biffVersion >= 8) {
    if (body.has(0, 5)) readFormat(state, body.u16(0), body, 5, body.u16(2), (body.u8(4) & 1) != 0);
  } else if (body.has(0, 3)) {
    readFormat(state, body.u16(0), body, 3, body.u8(2), false);
  }
  return commonTail(state, remaining);
}

RecordResult handleXf(ParseState& state, uint16_t recordId, uint16_t remaining) {
  if (!readsFormats(state)) return commonTail(state, remaining);
  const BodyView body = bodyView(state, remaining);
  uint16_t format = 0;
  if (recordId == kRecordXfBiff2) {
    if (body.has(2, 1)) format = body.u8(2) & 0x3F;
  } else if (recordId == kRecordXf) {
    if (body.has(2, 2)) format = body.u16(2);
  } else if (body.has(1, 1)) {
    format = body.u8(1);
  }
  if (state.xfCount == state.xfCapacity) {
    const int32_t capacity = state.xfCapacity > 0 ? state.xfCapacity * 2 : 256;
    auto* grown = static_cast<uint16_t*>(vxMalloc(static_cast<size_t>(capacity) * sizeof(uint16_t)));
    if (state.xfFormats != nullptr) {
      std::memcpy(grown, state.xfFormats, static_cast<size_t>(state.xfCount) * sizeof(uint16_t));
      vxFree(state.xfFormats);
    }
    state.xfFormats = grown;
    state.xfCapacity = capacity;
  }
  state.xfFormats[state.xfCount++] = format;
  return commonTail(state, remaining);
}

// IXFE: a BIFF2 cell whose XF index does not fit its 6 bits takes it from here.
RecordResult handleIxfe(ParseState& state, uint16_t, uint16_t remaining) {
  const BodyView body = bodyView(state, remaining);
  if (body.has(0, 2)) state.ixfe = body.u16(0);
  return commonTail(state, remaining);
}

RecordResult handleDateMode(ParseState& state, uint16_t, uint16_t remaining) {
  const BodyView body = bodyView(state, remaining);
  if (body.has(0, 2)) state.date1904 = body.u16(0) == 1;
  return commonTail(state, remaining);
}

RecordResult handleCodePage(ParseState& state, uint16_t, uint16_t remaining) {
  const BodyView body = bodyView(state, remaining);
  if (body.has(0, 2)) state.codePage = body.u16(0);
  return commonTail(state, remaining);
}

// The cells of an encrypted workbook are not readable without its password,
// unless the caller's hooks say that the bodies after it are decrypted already.
RecordResult handleFilePass(ParseState& state, uint16_t, uint16_t remaining) {
  if (state.complete != nullptr && state.complete->decrypted) return commonTail(state, remaining);
  raiseFormatError(state, "%s", kEncryptedMessage);
}

void makeXfKinds(ParseState& state) {
  const CompleteHooks* hooks = state.complete;
  const bool first = state.xfKinds == nullptr;
  if (state.xfCount > 0 && first) {
    state.xfKinds = static_cast<uint8_t*>(vxMalloc(static_cast<size_t>(state.xfCount)));
    for (int32_t i = 0; i < state.xfCount; ++i) {
      state.xfKinds[i] = formatKindOf(state, state.xfFormats[i]);
      state.xfDates = state.xfDates || state.xfKinds[i] != kKindNumber;
      state.xfDurations = state.xfDurations || state.xfKinds[i] == kKindDuration;
    }
  }
  if (hooks != nullptr && hooks->xfFormats != nullptr && first) {
    const bool asked = hooks->xfFormats(hooks->context, state.xfFormats, static_cast<size_t>(state.xfCount));
    state.cells.wantsXfs = asked || state.xfDurations;
  }
}

void releaseFormats(ParseState& state) {
  for (void** block :
       {reinterpret_cast<void**>(&state.xfFormats), reinterpret_cast<void**>(&state.formatBits),
        reinterpret_cast<void**>(&state.xfKinds)}) {
    if (*block != nullptr) vxFree(*block);
    *block = nullptr;
  }
}

uint8_t builtInFormatKind(uint16_t index) {
  if (index == 46) return kKindDuration;  // [h]:mm:ss
  const bool date = (index >= 14 && index <= 22) || (index >= 27 && index <= 36) || index == 45 ||
                    index == 47 || (index >= 50 && index <= 58) || (index >= 71 && index <= 81);
  return date ? kKindDate : kKindNumber;
}

namespace {

// [h], [mm], [SS]: one letter of h, m or s, any number of times.
bool isElapsed(std::string_view bracket) {
  if (bracket.empty()) return false;
  const char first = static_cast<char>(bracket[0] | 0x20);
  if (first != 'h' && first != 'm' && first != 's') return false;
  for (const char c : bracket) {
    if (static_cast<char>(c | 0x20) != first) return false;
  }
  return true;
}

bool startsWithGeneral(std::string_view format, size_t at) {
  constexpr std::string_view kGeneral = "general";
  if (format.size() - at < kGeneral.size()) return false;
  for (size_t i = 0; i < kGeneral.size(); ++i) {
    if ((format[at + i] | 0x20) != kGeneral[i]) return false;
  }
  return true;
}

}  // namespace

uint8_t formatKind(std::string_view format) {
  size_t dateCodes = 0;
  size_t eraCodes = 0;
  size_t digitCodes = 0;
  bool elapsed = false;
  bool locale = false;
  size_t i = 0;
  while (i < format.size()) {
    if (startsWithGeneral(format, i)) {
      i += 7;
      continue;
    }
    const char c = format[i++];
    if (c == '"') {
      while (i < format.size() && format[i++] != '"') {
      }
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;  // the next character is shown as it stands, or is padding
    } else if (c == '[') {
      const size_t from = i;
      while (i < format.size() && format[i] != ']') ++i;
      const std::string_view bracket = format.substr(from, i - from);
      elapsed = elapsed || isElapsed(bracket);
      locale = locale || (bracket.starts_with('$') && bracket.find('-') != std::string_view::npos);
      if (i < format.size()) ++i;
    } else if (c == '0' || c == '#' || c == '?') {
      ++digitCodes;
    } else if ((c | 0x20) == 'e' && i < format.size() && (format[i] == '+' || format[i] == '-')) {
      ++i;  // an exponent
    } else {
      switch (c | 0x20) {
        case 'y':
        case 'm':
        case 'd':
        case 'h':
        case 's':
          ++dateCodes;
          break;
        case 'e':  // the era's year
        case 'g':  // the era
        case 'b':  // the Buddhist year
          ++eraCodes;
          break;
        default:
          break;
      }
    }
  }
  // [h]:mm:ss counts days as hours; "mm:ss.0" shows a time with tenths of a second.
  // The era and calendar codes count in a format that names its locale
  // ([$-411]e); elsewhere those letters are no codes.
  if (elapsed) return kKindDuration;
  if (locale) dateCodes += eraCodes;
  return dateCodes > digitCodes ? kKindDate : kKindNumber;
}

}  // namespace cellsift
