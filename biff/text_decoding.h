// Texts as UTF-8, for the complete reading: BIFF8 keeps its texts as UTF-16LE
// code units, two bytes each or, compressed, one byte each (the units up to
// U+00FF, so Latin-1); BIFF2-7 keep one byte a character in the workbook's code
// page, which the complete reading's hook decodes (interface/complete_reading.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "biff/parse_state.h"

namespace cellsift {

// The most UTF-8 bytes that n characters of any layout become, and the room the
// decoders are given: three a character (a surrogate pair, two units, takes four).
constexpr size_t utf8Room(size_t characters) { return 3 * characters + 4; }

// Writes code point cp as UTF-8; returns the bytes written.
inline size_t putUtf8(char* out, uint32_t cp) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

// Latin-1 to UTF-8: ASCII, most texts' every character, is copied 8 bytes at a time.
inline size_t latin1ToUtf8(const uint8_t* in, size_t count, char* out) {
  size_t i = 0;
  size_t written = 0;
  while (i < count) {
    if (count - i >= 8) {
      uint64_t eight = 0;
      std::memcpy(&eight, in + i, 8);
      if ((eight & 0x8080808080808080ULL) == 0) {
        std::memcpy(out + written, &eight, 8);
        i += 8;
        written += 8;
        continue;
      }
    }
    const uint8_t c = in[i++];
    if (c < 0x80) {
      out[written++] = static_cast<char>(c);
    } else {
      out[written++] = static_cast<char>(0xC0 | (c >> 6));
      out[written++] = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return written;
}

// UTF-16LE code units to UTF-8. A text's parts may split a surrogate pair:
// `high` carries a high surrogate from one part to the next (0: none); a
// surrogate without its pair becomes U+FFFD.
struct Utf16Decoder {
  uint32_t high = 0;

  size_t decode(const uint8_t* in, size_t units, char* out) {
    size_t written = 0;
    for (size_t i = 0; i < units; ++i) {
      const uint32_t unit = static_cast<uint32_t>(in[2 * i] | (in[2 * i + 1] << 8));
      if (unit >= 0xD800 && unit < 0xDC00) {
        if (high != 0) written += putUtf8(out + written, 0xFFFD);
        high = unit;
        continue;
      }
      if (unit >= 0xDC00 && unit < 0xE000) {
        if (high != 0) {
          written += putUtf8(out + written, 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
          high = 0;
        } else {
          written += putUtf8(out + written, 0xFFFD);
        }
        continue;
      }
      if (high != 0) written += putUtf8(out + written, 0xFFFD);
      high = 0;
      written += putUtf8(out + written, unit);
    }
    return written;
  }

  // The end of the text: a high surrogate left alone.
  size_t finish(char* out) {
    if (high == 0) return 0;
    high = 0;
    return putUtf8(out, 0xFFFD);
  }
};

// One character a byte: BIFF8's compressed units (Latin-1), or an earlier
// stream's code page through the complete reading's hook. `out` has room for
// utf8Room(count) bytes.
inline size_t oneByteToUtf8(const ParseState& state, const uint8_t* in, size_t count, char* out) {
  const CompleteHooks* hooks = state.complete;
  if (state.biffVersion >= 8 || hooks == nullptr || hooks->decode == nullptr)
    return latin1ToUtf8(in, count, out);
  return hooks->decode(hooks->context, state.codePage, in, count, out, utf8Room(count));
}

// A text's characters, one or two bytes each, as UTF-8 (a whole text: a lone
// high surrogate at its end becomes U+FFFD).
inline size_t charactersToUtf8(const ParseState& state, const uint8_t* in, size_t count, bool twoByte,
                               char* out) {
  if (!twoByte) return oneByteToUtf8(state, in, count, out);
  Utf16Decoder decoder;
  const size_t written = decoder.decode(in, count, out);
  return written + decoder.finish(out + written);
}

}  // namespace cellsift
