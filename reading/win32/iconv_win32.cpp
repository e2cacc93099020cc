/*
 * Implements the three iconv calls by taking each character through UTF-16. iconv_open turns both
 * charset names into code page numbers and keeps them in a heap-allocated Converter, which the
 * handle points to until iconv_close deletes it. iconv then measures one character, widens it,
 * narrows it and copies it out, and moves the caller's pointers only once all of that has
 * succeeded. After an error they therefore stand at the character that failed, with the characters
 * before it already written.
 */
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "iconv.h"

namespace {

constexpr UINT kUtf8 = CP_UTF8;

struct Converter {
  UINT from;
  UINT to;
};

bool equalsNoCase(const char* a, const char* b) {
  for (; *a != 0 && *b != 0; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return *a == *b;
}

// The Windows code page of an iconv charset name; 0 when there is none.
UINT codePageOf(const char* name) {
  struct Named {
    const char* name;
    UINT codePage;
  };
  static constexpr Named kNamed[] = {
      {"UTF-8", kUtf8},     {"UTF8", kUtf8},        {"ASCII", 20127},        {"US-ASCII", 20127},
      {"ASMO-708", 708},    {"ISO-8859-1", 28591},  {"LATIN1", 28591},       {"JOHAB", 1361},
      {"MACINTOSH", 10000}, {"MAC", 10000},         {"MAC-CYRILLIC", 10007}, {"MAC-CENTRALEUROPE", 10029},
      {"MAC-IS", 10079},    {"WINDOWS-1252", 1252},
  };
  for (const Named& n : kNamed) {
    if (equalsNoCase(name, n.name)) return n.codePage;
  }
  // Other names must be CP and decimal digits: "cp1252" gives 1252. The result is only a number
  // here; iconv_open asks the system whether it has that page.
  if ((name[0] == 'C' || name[0] == 'c') && (name[1] == 'P' || name[1] == 'p') && name[2] != 0) {
    UINT number = 0;
    for (const char* p = name + 2; *p != 0; ++p) {
      // The bound is tested before the multiplication, so `number` stays at or below 1000009 and
      // cannot wrap round to a valid page.
      if (*p < '0' || *p > '9' || number > 100000) return 0;
      number = number * 10 + static_cast<UINT>(*p - '0');
    }
    return number;
  }
  return 0;
}

// The length of the character at the start of `in` in code page `cp`: 1 or 2
// (a double-byte code page's lead byte), up to 4 for UTF-8; 0 when the bytes
// cannot begin a character.
size_t characterLength(UINT cp, const unsigned char* in) {
  // Reads only the first byte, so the caller must have at least one; whether the rest are there is
  // checked in iconv.
  if (cp != kUtf8) return IsDBCSLeadByteEx(cp, in[0]) ? 2 : 1;
  const unsigned char c = in[0];
  if (c < 0x80) return 1;
  // The high bits of the lead byte give the length: 0xC3 & 0xE0 is 0xC0, so two bytes. A
  // continuation byte such as 0x80 matches no case and gives 0. The bytes that follow are judged
  // by MultiByteToWideChar.
  if ((c & 0xE0) == 0xC0) return 2;
  if ((c & 0xF0) == 0xE0) return 3;
  if ((c & 0xF8) == 0xF0) return 4;
  return 0;
}

}  // namespace

iconv_t iconv_open(const char* toCode, const char* fromCode) {
  const UINT to = codePageOf(toCode);
  const UINT from = codePageOf(fromCode);
  if (to == 0 || from == 0 || !IsValidCodePage(to) || !IsValidCodePage(from)) {
    errno = EINVAL;
    return reinterpret_cast<iconv_t>(-1);
  }
  return new (std::nothrow) Converter{from, to};
}

int iconv_close(iconv_t cd) {
  delete static_cast<Converter*>(cd);
  return 0;
}

size_t iconv(iconv_t cd, char** in, size_t* inLeft, char** out, size_t* outLeft) {
  const Converter& c = *static_cast<const Converter*>(cd);
  if (in == nullptr || *in == nullptr) return 0;  // no shift state to reset or write
  while (*inLeft > 0) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(*in);
    const size_t length = characterLength(c.from, bytes);
    if (length == 0) {
      errno = EILSEQ;
      return static_cast<size_t>(-1);
    }
    if (length > *inLeft) {
      errno = EINVAL;
      return static_cast<size_t>(-1);
    }
    wchar_t wide[4];
    // MB_ERR_INVALID_CHARS makes an undefined sequence fail instead of turning into a replacement
    // character. A character of up to four bytes needs at most two UTF-16 units, a surrogate pair,
    // so `wide` has room.
    const int units =
        MultiByteToWideChar(c.from, MB_ERR_INVALID_CHARS, *in, static_cast<int>(length), wide, 4);
    if (units <= 0) {
      errno = EILSEQ;
      return static_cast<size_t>(-1);
    }
    char encoded[16];
    BOOL usedDefault = FALSE;
    const bool noDefault = c.to == kUtf8 || c.to == 65000;  // these take no default character
    // Without WC_NO_BEST_FIT_CHARS the system would write a similar character for one that the
    // target lacks, and the text would not convert back to itself. `usedDefault` reports the
    // characters that have no exact form.
    const int n = WideCharToMultiByte(c.to, noDefault ? 0 : WC_NO_BEST_FIT_CHARS, wide, units, encoded,
                                      sizeof encoded, nullptr, noDefault ? nullptr : &usedDefault);
    if (n <= 0 || usedDefault) {
      errno = EILSEQ;
      return static_cast<size_t>(-1);
    }
    // Tested before the copy, so the output never ends in part of a character, and the caller can
    // go on from the same input with more room.
    if (static_cast<size_t>(n) > *outLeft) {
      errno = E2BIG;
      return static_cast<size_t>(-1);
    }
    std::memcpy(*out, encoded, static_cast<size_t>(n));
    *out += n;
    *outLeft -= static_cast<size_t>(n);
    *in += length;
    *inLeft -= length;
  }
  return 0;
}
