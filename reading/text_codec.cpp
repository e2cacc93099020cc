#include "reading/text_codec.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace cellsift::reading {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

iconv_t asIconv(void* p) { return reinterpret_cast<iconv_t>(p); }

}  // namespace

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

namespace {

// Where glibc's tables depart from the ones that Windows and Apple publish (and
// Python's codecs hold) for a byte alone: the character it is, U+FFFD for none.
struct ByteFix {
  const char* charset;
  uint8_t byte;
  uint32_t codePoint;
};
constexpr ByteFix kByteFixes[] = {
    // Shift JIS as Windows has it: 0x80 itself, and three bytes of its own.
    {"CP932", 0x80, 0x0080},
    {"CP932", 0xA0, 0xF8F0},
    {"CP932", 0xFD, 0xF8F1},
    {"CP932", 0xFE, 0xF8F2},
    {"CP932", 0xFF, 0xF8F3},
    {"CP950", 0x80, 0xFFFD},  // unmapped in Big5; glibc passes it
    {"JOHAB", 0x5C, 0x005C},  // the backslash, which glibc makes the won sign
    // Apple's tables: glibc has the increment sign as Greek delta, the Apple
    // logo at another place, the currency sign where Apple put the euro, and
    // Mac Icelandic partly as Mac Roman.
    {"MACINTOSH", 0xC6, 0x2206},
    {"MACINTOSH", 0xF0, 0xF8FF},
    {"MAC-CYRILLIC", 0xFF, 0x20AC},
    {"MAC-IS", 0xA0, 0x00DD},
    {"MAC-IS", 0xC6, 0x2206},
    {"MAC-IS", 0xD0, 0x2013},
    {"MAC-IS", 0xD1, 0x2014},
    {"MAC-IS", 0xD7, 0x25CA},
    {"MAC-IS", 0xDB, 0x20AC},
    {"MAC-IS", 0xDC, 0x00D0},
    {"MAC-IS", 0xDD, 0x00F0},
    {"MAC-IS", 0xE0, 0x00FD},
    {"MAC-IS", 0xF0, 0xF8FF},
    {"MAC-IS", 0xF6, 0x02C6},
    {"MAC-IS", 0xF7, 0x02DC},
};

void appendUtf8(uint32_t cp, std::string& out);

// The UTF-8 length of the character that begins with `lead` (valid UTF-8).
size_t utf8Length(uint8_t lead) { return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

// Converts all of `in` with `cd` and flushes it; the output's length, or
// nothing when iconv refuses the bytes or `out` is too small.
std::optional<size_t> convertWhole(iconv_t cd, const char* in, size_t inLeft, char* out, size_t room) {
  char* inPtr = const_cast<char*>(in);
  char* outPtr = out;
  size_t outLeft = room;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  if (r != static_cast<size_t>(-1)) r = iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
  if (r == static_cast<size_t>(-1)) return std::nullopt;
  return room - outLeft;
}

}  // namespace

bool TextDecoder::open(const char* charset) {
  iconv_t cd = iconv_open("UTF-8", charset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  charset_ = charset;
  // Every byte alone, the converter flushed after it: the converters of code
  // pages with combining marks (Windows-1255, 1258) hold a letter back until
  // they see what follows. A byte that iconv calls incomplete is the first of a
  // two-byte character; a code page with such bytes is read a character at a time.
  bool twoByte = false;
  for (unsigned b = 1; b < 256; ++b) {
    const char in = static_cast<char>(b);
    char utf8[8];
    const auto n = convertWhole(cd, &in, 1, utf8, sizeof utf8);
    lead_[b] = !n && errno == EINVAL;
    twoByte = twoByte || lead_[b];
    const bool one = n && *n > 0 && *n <= 4;
    std::memcpy(table_[b].data(), one ? utf8 : kReplacement.data(), one ? *n : kReplacement.size());
    tableLength_[b] = static_cast<uint8_t>(one ? *n : kReplacement.size());
  }
  for (const ByteFix& fix : kByteFixes) {
    if (std::strcmp(fix.charset, charset) != 0) continue;
    std::string utf8;
    appendUtf8(fix.codePoint, utf8);
    std::memcpy(table_[fix.byte].data(), utf8.data(), utf8.size());
    tableLength_[fix.byte] = static_cast<uint8_t>(utf8.size());
    lead_[fix.byte] = false;
  }
  table_[0][0] = '\0';
  tableLength_[0] = 1;
  for (unsigned b = 0; b < 256; ++b)
    unchanged_[b] = tableLength_[b] == 1 && table_[b][0] == static_cast<char>(b);
  if (twoByte) {
    iconv_ = reinterpret_cast<void*>(cd);
    mode_ = Mode::TwoByte;
  } else {
    iconv_close(cd);
    mode_ = Mode::Table;
  }
  return true;
}

TextDecoder::~TextDecoder() {
  if (iconv_ != nullptr) iconv_close(asIconv(iconv_));
}

bool TextDecoder::appendPair(const char* pair, std::string& out) const {
  char utf8[16];
  const auto n = convertWhole(asIconv(iconv_), pair, 2, utf8, sizeof utf8);
  if (!n || *n == 0) return false;
  out.append(utf8, *n);
  return true;
}

void TextDecoder::append(std::string_view bytes, std::string& out) const {
  if (mode_ == Mode::Raw) {
    out.append(bytes);
    return;
  }
  // Runs of bytes that stay as they are go over at once; a byte alone is its
  // table's character, the first of two the pair's character through iconv.
  for (size_t i = 0; i < bytes.size();) {
    size_t end = i;
    while (end < bytes.size() && unchanged_[static_cast<uint8_t>(bytes[end])]) ++end;
    out.append(bytes.data() + i, end - i);
    if (end == bytes.size()) return;
    const auto b = static_cast<uint8_t>(bytes[end]);
    if (lead_[b] && end + 1 < bytes.size() && appendPair(bytes.data() + end, out)) {
      i = end + 2;
    } else {
      out.append(table_[b].data(), tableLength_[b]);
      i = end + 1;
    }
  }
}

std::optional<std::string> TextDecoder::encode(std::string_view text) const {
  if (!isUtf8(text)) return std::nullopt;
  if (mode_ == Mode::Raw) return std::string(text);
  std::string out;
  iconv_t cd = reinterpret_cast<iconv_t>(-1);
  bool written = true;
  for (size_t i = 0; i < text.size() && written;) {
    const std::string_view character = text.substr(i, utf8Length(static_cast<uint8_t>(text[i])));
    i += character.size();
    // The byte whose character it is; else (a letter with its tone mark in one,
    // a two-byte character) what iconv writes for it.
    unsigned b = 1;
    while (b < 256 && std::string_view(table_[b].data(), tableLength_[b]) != character) ++b;
    if (b < 256 && character != kReplacement) {
      out.push_back(static_cast<char>(b));
      continue;
    }
    if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open(charset_.c_str(), "UTF-8");
    char bytes[16];
    const auto n = cd == reinterpret_cast<iconv_t>(-1)
                       ? std::nullopt
                       : convertWhole(cd, character.data(), character.size(), bytes, sizeof bytes);
    written = n.has_value();
    if (written) out.append(bytes, *n);
  }
  if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  if (!written) return std::nullopt;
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
    if (text.size() - i <= extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const auto d = static_cast<uint8_t>(text[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3Fu);
    }
    static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

namespace {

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

std::string utf8FromLatin1(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto u = static_cast<uint8_t>(c);
    if (u < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

std::string utf8FromUtf16le(std::string_view bytes) {
  std::string out;
  auto unit = [&](size_t i) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8));
  };
  size_t i = 0;
  while (i + 1 < bytes.size()) {
    const uint32_t u = unit(i);
    i += 2;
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

}  // namespace cellsift::reading
