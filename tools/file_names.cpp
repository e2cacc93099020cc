/*
 * Makes names fit for files and keeps those of one run apart. safeFileName works on bytes, and its
 * steps run in a fixed order: bad characters, length, ends, device names. foldCase decodes UTF-8
 * two or three bytes at a time, maps each letter and encodes it again. NameSet keeps only folded
 * names, so its comparisons ignore case while callers get back the spelling they gave.
 */
#include "file_names.h"

#include <cstdint>

namespace cli {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool reservedOnWindows(std::string_view name) {
  // Windows keeps a device name whatever extension follows, so only the part before the first dot
  // counts: "NUL.tar.gz" is tested as "nul".
  const std::string base = lower(name.substr(0, name.find('.')));
  if (base == "con" || base == "prn" || base == "aux" || base == "nul") return true;
  return base.size() == 4 && (base.compare(0, 3, "com") == 0 || base.compare(0, 3, "lpt") == 0) &&
         base[3] >= '1' && base[3] <= '9';
}

constexpr size_t kMostBytes = 200;

// The small letter of capital `c`, or `c`.
char32_t smallLetter(char32_t c) {
  // In these ranges capitals and small letters alternate, and `evenCapitals` says which parity is
  // the capital: 0x100 goes to 0x101, but 0x139 goes to 0x13A.
  const auto pairs = [c](char32_t first, char32_t last, bool evenCapitals) {
    return c >= first && c <= last && (c % 2 == 0) == evenCapitals;
  };
  // 0xD7 is the multiplication sign, which sits among the capitals but has no small form.
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
  if (pairs(0x100, 0x12F, true) || pairs(0x132, 0x137, true) || pairs(0x139, 0x148, false) ||
      pairs(0x14A, 0x177, true) || pairs(0x179, 0x17E, false) || pairs(0x1E00, 0x1E95, true) ||
      pairs(0x1EA0, 0x1EFF, true))
    return c + 1;
  if (c == 0x178) return 0xFF;
  if (c == 0x386) return 0x3AC;
  if (c >= 0x388 && c <= 0x38A) return c + 37;
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return c + 63;
  if ((c >= 0x391 && c <= 0x3A9 && c != 0x3A2) || (c >= 0x410 && c <= 0x42F) || (c >= 0xFF21 && c <= 0xFF3A))
    return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c >= 0x531 && c <= 0x556) return c + 48;
  return c;
}

// The code point of the UTF-8 sequence of two or three bytes at `s[i]`, and its
// `length`; a `length` of 1 when the bytes there are no such sequence.
char32_t codePointAt(std::string_view s, size_t& i, size_t& length) {
  const auto b = [&s](size_t k) { return static_cast<uint8_t>(s[k]); };
  const auto follows = [&](size_t k) { return k < s.size() && (b(k) & 0xC0) == 0x80; };
  length = 1;
  if (b(i) >= 0xC2 && b(i) <= 0xDF && follows(i + 1)) {
    length = 2;
    return static_cast<char32_t>((b(i) & 0x1F) << 6 | (b(i + 1) & 0x3F));
  }
  if (b(i) >= 0xE0 && b(i) <= 0xEF && follows(i + 1) && follows(i + 2)) {
    const auto c = static_cast<char32_t>((b(i) & 0x0F) << 12 | (b(i + 1) & 0x3F) << 6 | (b(i + 2) & 0x3F));
    // A value below 0x800 is an overlong form; leaving `length` at 1 makes foldCase copy the byte
    // instead of rewriting it.
    if (c >= 0x800) length = 3;
    return c >= 0x800 ? c : 0;
  }
  return 0;
}

// Needs `c` from 0x80 to 0xFFFF; foldCase writes ASCII itself and never gets here with it.
void appendUtf8(char32_t c, std::string& out) {
  if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
  }
  out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
}

}  // namespace

std::string safeFileName(std::string_view name) {
  std::string out;
  for (const char ch : name) {
    const auto b = static_cast<uint8_t>(ch);
    const bool bad = b < 0x20 || b == 0x7F || ch == '/' || ch == '\\' || ch == ':' || ch == '*' ||
                     ch == '?' || ch == '"' || ch == '<' || ch == '>' || ch == '|';
    out.push_back(bad ? '_' : ch);
  }
  if (out.size() > kMostBytes) {
    // out[cut] is the first byte dropped. If a three-byte character starts at 199, out[200] is a
    // continuation byte, so the cut moves back to 199.
    size_t cut = kMostBytes;
    while (cut > 0 && (static_cast<uint8_t>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  if (!out.empty() && out.front() == '.') out.front() = '_';
  // Runs after the cut, which can leave a dot or space at the end, and before the device test:
  // "nul." is "nul_" by then and needs no prefix.
  for (size_t i = out.size(); i > 0 && (out[i - 1] == '.' || out[i - 1] == ' '); --i) out[i - 1] = '_';
  if (out.empty() || reservedOnWindows(out)) out.insert(out.begin(), '_');
  return out;
}

std::string foldCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<uint8_t>(text[i]);
    if (b < 0x80) {
      out.push_back(b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : text[i]);
      ++i;
      continue;
    }
    size_t length = 1;
    const char32_t c = codePointAt(text, i, length);
    // Four-byte characters also come this way, one byte per round, and so stay unchanged.
    if (length == 1) {
      out.push_back(text[i]);
    } else {
      appendUtf8(smallLetter(c), out);
    }
    i += length;
  }
  return out;
}

std::string fileStem(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = base.rfind('.');
  // A dot at the very start is no extension: ".xls" stays whole, while "a.tar.gz" gives "a.tar".
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  return base;
}

std::string NameSet::take(const std::string& name) {
  std::string candidate = name;
  // The insertion is itself the test, and numbered names are recorded too: after "Data" and "data"
  // (given as "data-2"), a sheet named "Data-2" becomes "Data-2-2".
  for (unsigned n = 2; !taken_.insert(foldCase(candidate)).second; ++n)
    candidate = name + "-" + std::to_string(n);
  return candidate;
}

}  // namespace cli
