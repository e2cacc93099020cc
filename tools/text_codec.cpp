/*
 * Turns workbook bytes into UTF-8 and UTF-8 text back into a code page. A code page number becomes
 * an iconv name, and opening a decoder with a name tries the bytes one by one to settle whether
 * later appends copy from a table or call iconv on a descriptor that stays open. Until an open
 * succeeds, bytes pass unconverted. Decoding marks what it cannot convert with U+FFFD and goes on,
 * while encoding gives up on the whole text. UTF-16 texts take a separate path without iconv.
 */
#include "text_codec.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace cli {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

iconv_t asIconv(void* p) { return reinterpret_cast<iconv_t>(p); }

}  // namespace

// The names must suit the system's iconv and the Windows one alike: there a name that is not CP
// and digits needs an entry in kNamed. Check for null before handing the result to
// TextDecoder::open, which passes it straight on to iconv_open.
const char* iconvNameForCodePage(uint16_t codePage) {
  switch (codePage) {
    case 367:
      return "ASCII";
    case 437:
      return "CP437";
    case 708:
      return "ASMO-708";
    case 737:
      return "CP737";
    case 775:
      return "CP775";
    case 850:
      return "CP850";
    case 852:
      return "CP852";
    case 855:
      return "CP855";
    case 857:
      return "CP857";
    case 858:
      return "CP858";
    case 860:
      return "CP860";
    case 861:
      return "CP861";
    case 862:
      return "CP862";
    case 863:
      return "CP863";
    case 864:
      return "CP864";
    case 865:
      return "CP865";
    case 866:
      return "CP866";
    case 869:
      return "CP869";
    case 874:
      return "CP874";
    case 932:
      return "CP932";
    case 936:
      return "CP936";
    case 949:
      return "CP949";
    case 950:
      return "CP950";
    case 1200:
      return "ISO-8859-1";
    case 1250:
      return "CP1250";
    case 1251:
      return "CP1251";
    case 1252:
      return "CP1252";
    case 1253:
      return "CP1253";
    case 1254:
      return "CP1254";
    case 1255:
      return "CP1255";
    case 1256:
      return "CP1256";
    case 1257:
      return "CP1257";
    case 1258:
      return "CP1258";
    case 1361:
      return "JOHAB";
    case 10000:
      return "MACINTOSH";
    case 10007:
      return "MAC-CYRILLIC";
    case 10029:
      return "MAC-CENTRALEUROPE";
    case 10079:
      return "MAC-IS";
    case 32768:
      return "MACINTOSH";  // Apple Roman, as BIFF2-4 write it
    case 32769:
      return "CP1252";  // Windows Latin 1, as BIFF2-3 write it
    default:
      return nullptr;
  }
}

bool TextDecoder::open(const char* charset) {
  iconv_t cd = iconv_open("UTF-8", charset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // Try every byte alone: a code page where each byte converts (or is simply
  // invalid) is single-byte, and one table serves it. A byte that iconv calls
  // incomplete is the lead byte of a multi-byte character.
  bool multiByte = false;
  // Byte 0 is left out and set by hand below. The loop stops at the first lead byte and leaves the
  // rest of the table unfilled, which Iconv mode does not read.
  for (unsigned b = 1; b < 256 && !multiByte; ++b) {
    char in = static_cast<char>(b);
    char outBytes[8];
    char* inPtr = &in;
    size_t inLeft = 1;
    char* outPtr = outBytes;
    size_t outLeft = sizeof outBytes;
    // Clears any state the last byte left, so that each byte is judged alone.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    const size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    if (r == static_cast<size_t>(-1) && errno == EINVAL) {
      multiByte = true;
    } else if (r == static_cast<size_t>(-1) || outLeft == sizeof outBytes || sizeof outBytes - outLeft > 4) {
      std::memcpy(table_[b].data(), kReplacement.data(), kReplacement.size());
      tableLength_[b] = static_cast<uint8_t>(kReplacement.size());
    } else {
      const size_t n = sizeof outBytes - outLeft;
      std::memcpy(table_[b].data(), outBytes, n);
      tableLength_[b] = static_cast<uint8_t>(n);
    }
  }
  table_[0][0] = '\0';
  tableLength_[0] = 1;
  // Holds for no byte from 0x80 up, since its UTF-8 form takes at least two bytes.
  for (unsigned b = 0; b < 256; ++b)
    unchanged_[b] = tableLength_[b] == 1 && table_[b][0] == static_cast<char>(b);
  // The descriptor is kept, and owned by the decoder, only when later appends need it; the
  // destructor closes it. A table needs no descriptor once it is built.
  if (multiByte) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    iconv_ = reinterpret_cast<void*>(cd);
    mode_ = Mode::Iconv;
  } else {
    iconv_close(cd);
    mode_ = Mode::Table;
  }
  return true;
}

TextDecoder::~TextDecoder() {
  if (iconv_ != nullptr) iconv_close(asIconv(iconv_));
}

void TextDecoder::append(std::string_view bytes, std::string& out) const {
  switch (mode_) {
    case Mode::Raw:
      out.append(bytes);
      return;
    case Mode::Table:
      // Runs of bytes that stay as they are go over at once.
      for (size_t i = 0; i < bytes.size();) {
        size_t end = i;
        while (end < bytes.size() && unchanged_[static_cast<uint8_t>(bytes[end])]) ++end;
        out.append(bytes.data() + i, end - i);
        if (end == bytes.size()) return;
        // The run stopped at a byte whose UTF-8 form differs: its table entry goes in, and the
        // next run starts after it.
        const auto b = static_cast<uint8_t>(bytes[end]);
        out.append(table_[b].data(), tableLength_[b]);
        i = end + 1;
      }
      return;
    case Mode::Iconv:
      break;
  }
  // The method is const, yet here it changes the descriptor's state, so two threads must not
  // append through one decoder at the same time.
  iconv_t cd = asIconv(iconv_);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  while (inLeft > 0) {
    const size_t start = out.size();
    // Four output bytes for each input byte, and a few spare. The string is enlarged first and
    // then cut back to what iconv wrote, so text already in `out` stays.
    const size_t room = inLeft * 4 + 8;
    out.resize(start + room);
    char* outPtr = out.data() + start;
    size_t outLeft = room;
    const size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    out.resize(start + (room - outLeft));
    if (r == static_cast<size_t>(-1)) {
      // iconv has moved `in` past what it converted, so the next round adds fresh room and resumes
      // there.
      if (errno == E2BIG) continue;
      // An invalid or cut sequence: mark it and go on after its first byte.
      out.append(kReplacement);
      // Skipping one byte rather than the whole sequence lets a good character right after a stray
      // lead byte still be read. It also makes each failure shorten the input, so the loop ends.
      ++in;
      --inLeft;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
}

std::optional<std::string> encodeFromUtf8(std::string_view text, const char* charset) {
  if (!isUtf8(text)) return std::nullopt;
  iconv_t cd = iconv_open(charset, "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out(text.size() * 4 + 8, '\0');
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char* outPtr = out.data();
  size_t outLeft = out.size();
  size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
  // A call without input writes the bytes that return a stateful charset to its initial state;
  // without it the text could end in the middle of a shift.
  if (r != static_cast<size_t>(-1)) r = iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) return std::nullopt;
  out.resize(out.size() - outLeft);
  return out;
}

bool isUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<uint8_t>(text[i]);
    size_t extra;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1Fu;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0Fu;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07u;
    } else {
      return false;
    }
    // The lead byte needs `extra` more bytes after it; this check keeps the loop below inside the
    // text.
    if (text.size() - i <= extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const auto d = static_cast<uint8_t>(text[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      // Each following byte adds six bits: E2 82 AC starts at 2, then gives 0x82, then 0x20AC.
      cp = (cp << 6) | (d & 0x3Fu);
    }
    static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // Rejects a character written longer than need be, such as C0 80, which yields 0 where two
    // bytes must reach 0x80, and also surrogates and values past U+10FFFF.
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

namespace {

// Expects a code point up to U+10FFFF that is no surrogate; the caller sorts those out first.
void appendUtf8(uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

std::string utf8FromUtf16le(std::string_view bytes) {
  std::string out;
  auto unit = [&](size_t i) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8));
  };
  size_t i = 0;
  while (i + 1 < bytes.size()) {
    const uint32_t u = unit(i);
    i += 2;
    // A high surrogate takes the next unit only when that is a low one; otherwise the next unit is
    // read afresh. The bytes 3D D8 00 DE are D83D and DE00: 0x10000 + 0xF400 + 0x200 = U+1F600.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < bytes.size() && unit(i) >= 0xDC00 && unit(i) <= 0xDFFF) {
      appendUtf8(0x10000 + ((u - 0xD800) << 10) + (unit(i) - 0xDC00), out);
      i += 2;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      out.append(kReplacement);
    } else {
      appendUtf8(u, out);
    }
  }
  if (i < bytes.size()) out.append(kReplacement);
  return out;
}

}  // namespace cli
