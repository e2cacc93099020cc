// What the command makes of sheet and file names, in process: the file names of
// a whole-workbook run (tools/file_names.h), and how wide a text shows on a
// terminal (tools/display_width.h).
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "display_width.h"
#include "file_names.h"

namespace {

struct NameCase {
  std::string name;
  std::string result;
};

TEST(FileNames, ANameIsMadeSafeOnEverySystem) {
  const NameCase cases[] = {
      {"Data", "Data"},
      {"Donn\xC3\xA9"
       "es 2024",
       "Donn\xC3\xA9"
       "es 2024"},
      {"a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
      {"tab\there\x7F\x01", "tab_here__"},
      {".hidden", "_hidden"},
      {"end. .", "end___"},
      {"...", "___"},
      {"a.b", "a.b"},
      {"", "_"},
      // The names Windows keeps for its devices, with any extension, in any capitals.
      {"CON", "_CON"},
      {"con.txt", "_con.txt"},
      {"Aux", "_Aux"},
      {"NUL.csv", "_NUL.csv"},
      {"prn", "_prn"},
      {"COM1", "_COM1"},
      {"lpt9.x", "_lpt9.x"},
      {"COM0", "COM0"},
      {"COM10", "COM10"},
      {"CONSOLE", "CONSOLE"},
      {"LPTX", "LPTX"},
      // Cut to 200 bytes, at a character's start.
      {std::string(250, 'a'), std::string(200, 'a')},
      {std::string(199, 'a') + "\xC3\xA9"
                               "b",
       std::string(199, 'a')},
      {std::string(198, 'a') + "\xC3\xA9"
                               "b",
       std::string(198, 'a') + "\xC3\xA9"},
      {std::string(198, 'a') + "\xE6\x97\xA5", std::string(198, 'a')},
      {std::string(199, 'a') + " x", std::string(199, 'a') + "_"},
  };
  for (const auto& c : cases) EXPECT_EQ(cli::safeFileName(c.name), c.result) << c.name;
}

TEST(FileNames, CaseFoldingMakesSmallTheCapitalsOfEachScript) {
  const NameCase cases[] = {
      {"ABC xyz 09_", "abc xyz 09_"},
      {"X\xC3\x89\xC3\x80\xC3\x9E", "x\xC3\xA9\xC3\xA0\xC3\xBE"},  // XÉÀÞ
      {"\xC3\x97\xC3\x9F", "\xC3\x97\xC3\x9F"},                    // × and ß stay
      {"\xC4\x80\xC4\xB2\xC5\x81\xC5\xB6\xC5\xBD", "\xC4\x81\xC4\xB3\xC5\x82\xC5\xB7\xC5\xBE"},  // ĀĲŁŶŽ
      {"\xC4\x81\xC5\x82", "\xC4\x81\xC5\x82"},                  // āł: small already
      {"\xC5\xB8", "\xC3\xBF"},                                  // Ÿ
      {"\xE1\xB8\x80\xE1\xBA\xA0", "\xE1\xB8\x81\xE1\xBA\xA1"},  // ḀẠ
      {"\xCE\x91\xCE\xA3\xCE\xA9\xCE\x86\xCE\x88\xCE\x8C\xCE\x8F",
       "\xCE\xB1\xCF\x83\xCF\x89\xCE\xAC\xCE\xAD\xCF\x8C\xCF\x8E"},  // ΑΣΩΆΈΌΏ
      {"\xD0\x81\xD0\x90\xD0\xAF", "\xD1\x91\xD0\xB0\xD1\x8F"},      // ЁАЯ
      {"\xD4\xB1\xD5\x96", "\xD5\xA1\xD6\x86"},                      // Ա Ֆ
      {"\xEF\xBC\xA1\xEF\xBC\xBA", "\xEF\xBD\x81\xEF\xBD\x9A"},      // full-width A and Z
      {"\xE6\x97\xA5", "\xE6\x97\xA5"},                              // 日 has no case
      // Bytes that are no UTF-8 stay as they are.
      {"\xFF"
       "A\xC3",
       "\xFF"
       "a\xC3"},
      {"\xC3"
       "A",
       "\xC3"
       "a"},
      {"\xE0\x81\x81", "\xE0\x81\x81"},  // a character of two bytes written in three
  };
  for (const auto& c : cases) EXPECT_EQ(cli::foldCase(c.name), c.result) << c.name;
}

TEST(FileNames, AFilesStemIsItsLastPartWithoutTheExtension) {
  const NameCase cases[] = {
      {"a/book.xls", "book"},
      {"book", "book"},
      {"C:\\dir\\b.c.xls", "b.c"},
      {".hidden", ".hidden"},
      {"a.b/c", "c"},
      {"dir/", ""},
      {"-", "-"},
      {"x/.profile", ".profile"},
  };
  for (const auto& c : cases) EXPECT_EQ(cli::fileStem(c.name), c.result) << c.name;
}

TEST(FileNames, ANameTakenBeforeInAnyCapitalsComesBackNumbered) {
  cli::NameSet names;
  const NameCase cases[] = {
      {"Data", "Data"},
      {"data", "data-2"},
      {"DATA", "DATA-3"},
      {"Data-2", "Data-2-2"},
      {"Other", "Other"},
      {"X\xC3\xA9", "X\xC3\xA9"},
      {"x\xC3\x89", "x\xC3\x89-2"},
      {"\xCE\xA3", "\xCE\xA3"},
      {"\xCF\x83", "\xCF\x83-2"},
  };
  for (const auto& c : cases) EXPECT_EQ(names.take(c.name), c.result) << c.name;
}

TEST(DisplayWidth, WideCharactersOfEastAsianScriptsTakeTwoColumns) {
  const struct {
    std::string_view text;
    size_t width;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"Donn\xC3\xA9"
       "es",
       7},
      {"\xE6\x97\xA5\xE6\x9C\xAC", 4},  // 日本
      {"\xED\x95\x9C", 2},              // 한
      {"\xE1\x84\x80", 2},              // a Hangul leading consonant, U+1100
      {"\xE1\x85\xA0", 1},              // U+1160, past them
      {"\xEF\xBC\xA1", 2},              // full-width A
      {"\xEF\xBD\xB1", 1},              // half-width katakana A
      {"\xEF\xBF\xA6", 2},              // full-width won sign, U+FFE6
      {"\xF0\xA0\x80\x80", 2},          // U+20000
      {"\xF0\x90\x8D\x88", 1},          // Gothic hwair, U+10348
      {"\xE2\x82\xAC", 1},              // €
      {"\xE6\x97", 1},                  // a character cut short
      {"a\xE6", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(cli::displayWidth(c.text), c.width) << c.text;
}

}  // namespace
