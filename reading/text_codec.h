// Conversion of the workbook's 8-bit texts to UTF-8, and of a typed sheet name
// back to the workbook's code page, through iconv.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cellsift::reading {

// The iconv name of a BIFF code page number (CODEPAGE record), or null when the
// number names no 8-bit code page that the command knows. 1200 (UTF-16) marks a
// BIFF8 workbook, whose one-byte strings hold the low bytes of UTF-16 units,
// i.e. ISO-8859-1.
const char* iconvNameForCodePage(uint16_t codePage);

class TextDecoder {
 public:
  // Bytes pass as they stand.
  TextDecoder() = default;
  // Decodes from the named iconv charset. Returns false (and leaves the decoder
  // passing bytes) when iconv does not know it.
  bool open(const char* charset);
  ~TextDecoder();
  TextDecoder(const TextDecoder&) = delete;
  TextDecoder& operator=(const TextDecoder&) = delete;

  // Appends the UTF-8 form of `bytes` to `out`. A byte that the code page does
  // not map, alone or as the first of two, becomes U+FFFD. Reuses `out`'s storage.
  void append(std::string_view bytes, std::string& out) const;

  // The bytes of a UTF-8 text in the code page, the way back of `append`: a
  // text that `append` gave comes back as its bytes. Nothing when a character
  // cannot be written in it, or when `text` is not UTF-8.
  std::optional<std::string> encode(std::string_view text) const;

  bool passesBytes() const { return mode_ == Mode::Raw; }

 private:
  enum class Mode { Raw, Table, TwoByte };
  Mode mode_ = Mode::Raw;
  // The UTF-8 form of every byte alone, built once.
  std::array<std::array<char, 4>, 256> table_{};
  std::array<uint8_t, 256> tableLength_{};
  std::array<bool, 256> unchanged_{};  // the byte is its own UTF-8 form (ASCII, mostly)
  std::array<bool, 256> lead_{};       // the first byte of a two-byte character
  void* iconv_ = nullptr;              // iconv_t, two-byte code pages only
  std::string charset_;

  // Appends the character of a two-byte pair; false, with nothing appended, when
  // the pair is none.
  bool appendPair(const char* pair, std::string& out) const;
};

// True when `text` is well-formed UTF-8.
bool isUtf8(std::string_view text);

// The UTF-8 form of Latin-1 bytes (a BIFF8 text stored in one-byte characters).
std::string utf8FromLatin1(std::string_view bytes);

// The UTF-8 form of UTF-16LE bytes (a BIFF8 text stored in two-byte characters).
// A lone surrogate, or a last odd byte, becomes U+FFFD.
std::string utf8FromUtf16le(std::string_view bytes);

}  // namespace cellsift::reading
