// The code pages that the command converts from, each byte against the
// reference table of code_pages.txt (Python's codecs, each byte alone), and
// the way back from UTF-8 that a typed sheet name takes.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "reading/text_codec.h"

namespace reading = cellsift::reading;

namespace {

using reading::TextDecoder;

struct CodePage {
  uint16_t number = 0;
  std::string charset;
  std::vector<std::string> utf8;  // of each byte alone
};

std::string utf8Of(uint32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// The table's lines: a code page, its iconv name, and the bytes that are not
// their own code point ("BB=XXXX", or "BB=-" for none, U+FFFD).
std::vector<CodePage> referenceTable() {
  std::ifstream in(CELLSIFT_CODE_PAGES_FILE);
  EXPECT_TRUE(in) << CELLSIFT_CODE_PAGES_FILE;
  std::vector<CodePage> pages;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    CodePage page;
    unsigned number = 0;
    fields >> number >> page.charset;
    page.number = static_cast<uint16_t>(number);
    for (uint32_t b = 0; b < 256; ++b) page.utf8.push_back(utf8Of(b));
    std::string field;
    while (fields >> field) {
      const auto b = std::stoul(field.substr(0, 2), nullptr, 16);
      const std::string value = field.substr(3);
      page.utf8[b] =
          value == "-" ? utf8Of(0xFFFD) : utf8Of(static_cast<uint32_t>(std::stoul(value, nullptr, 16)));
    }
    pages.push_back(std::move(page));
  }
  return pages;
}

std::string hex(const std::string& bytes) {
  std::string out;
  char two[4];
  for (const char c : bytes) {
    std::snprintf(two, sizeof two, "%02X", static_cast<unsigned>(static_cast<uint8_t>(c)));
    out += two;
  }
  return out;
}

std::string decoded(const TextDecoder& decoder, const std::string& bytes) {
  std::string out;
  decoder.append(bytes, out);
  return out;
}

// The code pages whose first bytes of two-byte characters take the next byte.
const std::set<uint16_t> kTwoByte = {932, 936, 949, 950, 1361};

TEST(CodePages, EveryByteAloneIsItsCharacterInTheReferenceTable) {
  const auto pages = referenceTable();
  std::set<uint16_t> listed;
  for (const CodePage& page : pages) {
    SCOPED_TRACE(std::to_string(page.number) + " " + page.charset);
    listed.insert(page.number);
    const char* charset = reading::iconvNameForCodePage(page.number);
    ASSERT_NE(charset, nullptr);
    EXPECT_EQ(std::string(charset), page.charset);
    TextDecoder decoder;
    ASSERT_TRUE(decoder.open(charset));
    std::string wrong;
    for (unsigned b = 0; b < 256; ++b) {
      const std::string got = decoded(decoder, std::string(1, static_cast<char>(b)));
      if (got != page.utf8[b]) {
        char line[64];
        std::snprintf(line, sizeof line, " %02X: %s, not %s", b, hex(got).c_str(), hex(page.utf8[b]).c_str());
        wrong += line;
      }
    }
    EXPECT_EQ(wrong, "") << "bytes whose UTF-8 differs from the table's";
  }
  // Every code page that the command knows is in the table.
  for (unsigned number = 0; number < 65536; ++number) {
    if (reading::iconvNameForCodePage(static_cast<uint16_t>(number)) != nullptr) {
      EXPECT_TRUE(listed.count(static_cast<uint16_t>(number))) << number << " is not in the table";
    }
  }
}

TEST(CodePages, ATextIsItsBytesOneByOneAndComesBackAsThem) {
  for (const CodePage& page : referenceTable()) {
    SCOPED_TRACE(std::to_string(page.number) + " " + page.charset);
    if (kTwoByte.count(page.number)) continue;
    TextDecoder decoder;
    ASSERT_TRUE(decoder.open(page.charset.c_str()));
    // Each byte after a letter and before one: no letter held back, none joined
    // to the tone mark after it (Windows-1258's marks stay marks, as xlrd has them).
    std::string bytes, utf8;
    for (unsigned b = 1; b < 256; ++b) {
      bytes += std::string("a") + static_cast<char>(b) + "e";
      utf8 += "a" + page.utf8[b] + "e";
    }
    EXPECT_EQ(hex(decoded(decoder, bytes)), hex(utf8));
    // The way back: every character that a byte is gives that byte.
    for (unsigned b = 1; b < 256; ++b) {
      if (page.utf8[b] == utf8Of(0xFFFD)) continue;
      const auto back = decoder.encode("x" + page.utf8[b]);
      ASSERT_TRUE(back.has_value()) << std::hex << b;
      EXPECT_EQ(hex(*back), hex(std::string("x") + static_cast<char>(b)));
    }
    EXPECT_FALSE(decoder.encode(utf8Of(0xFFFD)).has_value());
  }
}

TEST(CodePages, TwoByteCharactersAndCutOnesAreRead) {
  struct Case {
    const char* charset;
    std::string bytes;
    std::string utf8;
  };
  const std::string replacement = utf8Of(0xFFFD);
  const Case cases[] = {
      {"CP932", "\x93\xFA\x96\x7B", "\xE6\x97\xA5\xE6\x9C\xAC"},  // 日本
      {"CP932", "A\x93", "A" + replacement},                      // the first byte alone, at the end
      {"CP932", "\x80\x93\xFA", "\xC2\x80\xE6\x97\xA5"},          // a byte of its own before a pair
      {"CP950", "\xA4\x40\xA4\xA4", "\xE4\xB8\x80\xE4\xB8\xAD"},  // 一中
      {"CP936", "\x80\xD6\xD0", "\xE2\x82\xAC\xE4\xB8\xAD"},      // €中
      {"CP949", "\xB0\xA1", "\xEA\xB0\x80"},                      // 가
      {"JOHAB", "\\\x88\x61", "\\\xEA\xB0\x80"},                  // \가
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.charset) + " " + hex(c.bytes));
    TextDecoder decoder;
    ASSERT_TRUE(decoder.open(c.charset));
    EXPECT_EQ(hex(decoded(decoder, c.bytes)), hex(c.utf8));
    const auto back = decoder.encode(c.utf8);
    if (c.utf8.find(replacement) == std::string::npos) {
      ASSERT_TRUE(back.has_value());
      EXPECT_EQ(hex(*back), hex(c.bytes));
    }
  }
}

}  // namespace
