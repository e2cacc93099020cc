// The number-format engine (reading/number_format.h) on a table of formats and
// values, each with the text the format's rules give; the comparison with a
// peer over the corpus's formats is compare_ssf.py.
#include "reading/number_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using cellsift::reading::NumberFormat;

// The text is UTF-8, and date1904 matters only to formats that show a date.
struct Shown {
  const char* format;
  double value;
  bool date1904;
  const char* text;
};

const Shown kShown[] = {
    // sections, conditions, colours, literals, spacing and fill
    {"#,##0.00", 1234.5, false, "1,234.50"},
    {"0%", 0.12, false, "12%"},
    {"\"$\"#,##0.00", 3, false, "$3.00"},
    {"#,##0.00_);(#,##0.00)", -42, false, "(42.00)"},
    {"#,##0.00_);(#,##0.00)", 42, false, "42.00 "},
    {"0.00;[Red]-0.00;\"zero\"", 0, false, "zero"},
    {"[Color12]0.0", 2.25, false, "2.3"},
    {"[>=100]\"big \"0;[<0]\"neg \"0;\"small \"0", 150, false, "big 150"},
    {"[>=100]\"big \"0;[<0]\"neg \"0;\"small \"0", -5, false, "neg 5"},
    {"[>=100]\"big \"0;[<0]\"neg \"0;\"small \"0", 7, false, "small 7"},
    {"_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)", 0, false, " - "},
    {"000\\-00\\-0000", 123456789, false, "123-45-6789"},
    {"0.0#", 1.5, false, "1.5"},
    {"#.##", 0.5, false, ".5"},
    {".00", -0.5, false, "-.50"},
    {"??0.0", 1.25, false, "  1.3"},
    {"0.0?", 1.5, false, "1.5 "},
    {"#,##0,", 12345678, false, "12,346"},
    {"0.0,,", 12345678, false, "12.3"},
    {"0.00", 2.675, false, "2.68"},
    {"0", -0.4, false, "-0"},
    // scientific, fractions
    {"0.00E+00", 123456, false, "1.23E+05"},
    {"0.00E+00", 0.000123, false, "1.23E-04"},
    {"##0.0E+0", 12345, false, "12.3E+3"},
    {"# ?/?", 0.75, false, " 3/4"},
    {"# ?/?", 3.5, false, "3 1/2"},
    {"# ?\?/16", 2.3, false, "2  5/16"},
    {"?/?", 1.25, false, "5/4"},
    {"#?/?", 123.456, false, "1111/9"},
    // General: 11 characters
    {"General", 1234.5, false, "1234.5"},
    {"General", 0.1 + 0.2, false, "0.3"},
    {"General", 123456789012, false, "1.23457E+11"},
    {"General", 12345678901.5, false, "12345678902"},
    {"General", 0.0000123456789, false, "1.23457E-05"},
    {"General", 0.000123456789, false, "0.000123457"},
    {"General", -1e-10, false, "-1E-10"},
    {"General", 1.23456789e100, false, "1.2346E+100"},
    // dates and times, both systems, the leap day that never was
    {"m/d/yyyy", 1, false, "1/1/1900"},
    {"m/d/yyyy", 60, false, "2/29/1900"},
    {"m/d/yyyy", 61, false, "3/1/1900"},
    {"yyyy-mm-dd", 0, false, "1900-01-00"},
    {"yyyy-mm-dd", 0, true, "1904-01-01"},
    {"m/d/yyyy", 2958465, false, "12/31/9999"},
    {"ddd d mmm yyyy", 42891, false, "Mon 5 Jun 2017"},
    {"dddd mmmm mmmmm", 60, false, "Wednesday February F"},
    {"h:mm AM/PM", 0.75, false, "6:00 PM"},
    {"h:mm a/p", 0.25, false, "6:00 a"},
    {"mm:ss.00", 0.000011574, false, "00:01.00"},
    {"hh:mm:ss", 0.9999999, false, "00:00:00"},
    {"h:mm", 0.5 + 59.9 / 86400, false, "12:01"},
    {"[h]:mm:ss", 12.3, false, "295:12:00"},
    {"[mm]:ss", 0.5, false, "720:00"},
    {"[s]", 1.5, false, "129600"},
    {"[h]:mm:ss", -0.5, false, "-12:00:00"},
    {"m/d/yyyy", -1, false, "-1"},
    // locale, currency, eras
    {"[$\xE2\x82\xAC-407] #,##0.00", 5, false, "\xE2\x82\xAC 5.00"},
    {"[$-409]d-mmm", 42095, false, "1-Apr"},
    {"[$-411]e", 42095, false, "27"},
    {"[$-411]ggge\"\xE5\xB9\xB4\"", 43585.5, false,
     "\xE5\xB9\xB3\xE6\x88\x90"
     "31\xE5\xB9\xB4"},
    {"[$-411]ge.m.d", 43586, false, "R1.5.1"},
    {"e", 42095, false, "2015"},
    {"bbbb", 42095, false, "2558"},
};

TEST(NumberFormat, ShowsEachValueAsItsFormatsRulesSay) {
  for (const Shown& c : kShown) {
    // The format is parsed anew for each row, so no row can lean on what an earlier one left
    // behind.
    EXPECT_EQ(NumberFormat(c.format).show(c.value, c.date1904), c.text)
        << "format " << c.format << ", value " << c.value << (c.date1904 ? " (1904)" : "");
  }
}

TEST(NumberFormat, ShowsTextsThroughTheTextSection) {
  // A fourth section is for texts, and its @ stands for the text itself. In the next format the
  // second section takes that part because it holds the @. A format with no text section leaves
  // the text as it is, and a number under a bare @ is shown as General would show it.
  EXPECT_EQ(NumberFormat("0;-0;0;\"<\"@\">\"").showText("a"), "<a>");
  EXPECT_EQ(NumberFormat("[h]:mm:ss;@").showText("x"), "x");
  EXPECT_EQ(NumberFormat("0.00").showText("plain"), "plain");
  EXPECT_EQ(NumberFormat("@").show(12.5), "12.5");
}

// The three questions differ. elapsed asks for a bracketed time code, and date also counts the era
// year e, but not the E of an exponent. clockCodes wants a day, month, year or time letter outside
// brackets, in either case: HH[M] has one in HH, while [HH] and a lone e have none. In the era
// format it is the final m that counts.
TEST(NumberFormat, TellsElapsedTimeAndDates) {
  EXPECT_TRUE(NumberFormat("[h]:mm:ss").elapsed());
  EXPECT_TRUE(NumberFormat("[h]:mm:ss;@").elapsed());
  EXPECT_FALSE(NumberFormat("h:mm:ss").elapsed());
  EXPECT_TRUE(NumberFormat("h:mm:ss").date());
  EXPECT_TRUE(NumberFormat("[$-411]e").date());
  EXPECT_FALSE(NumberFormat("0.00E+00").date());
  EXPECT_FALSE(NumberFormat("General").date());
  EXPECT_TRUE(NumberFormat("[h]:mm:ss").clockCodes());
  EXPECT_TRUE(NumberFormat("HH[M]").clockCodes());
  EXPECT_TRUE(NumberFormat("[$-411]ggge\"\xe5\xb9\xb4\"m").clockCodes());
  EXPECT_FALSE(NumberFormat("[HH]").clockCodes());
  EXPECT_FALSE(NumberFormat("[$-411]e").clockCodes());
  EXPECT_FALSE(NumberFormat("0.00").clockCodes());
}

TEST(NumberFormat, BuiltInFormatsAreTheEnUsOnes) {
  EXPECT_EQ(cellsift::reading::builtInFormat(14), "m/d/yyyy");
  EXPECT_EQ(cellsift::reading::builtInFormat(46), "[h]:mm:ss");
  EXPECT_EQ(cellsift::reading::builtInFormat(49), "@");
  // Index 23 has no format of its own among the built-in ones and falls back to General.
  EXPECT_EQ(cellsift::reading::builtInFormat(23), "General");
  cellsift::reading::WorkbookFormats formats;
  // A cell's XF is an index into this list, and the entry is the format's number: XF 1 leads to
  // 164, added below, and XF 2 to the built-in 10, 0.00%. The count passed with it has to match
  // the array.
  const uint16_t xfs[] = {0, 164, 10};
  formats.addFormat(164, "0.0\"kg\"");
  formats.setXfFormats(xfs, 3);
  EXPECT_EQ(formats.ofXf(1).show(2.25), "2.3kg");
  EXPECT_EQ(formats.ofXf(2).show(0.5), "50.00%");
  // XF 7 is past the three given, and such an index is shown as General rather than refused.
  EXPECT_EQ(formats.ofXf(7).show(0.5), "0.5");
  EXPECT_FALSE(formats.anyEraDates());
  formats.addFormat(165, "[$-411]e");
  // The temporary vector lives only to the end of this statement, so its pointer is good for the
  // call and no longer. XF 1 now leads to the era format, which turns the answer to true.
  formats.setXfFormats(std::vector<uint16_t>{0, 165}.data(), 2);
  EXPECT_TRUE(formats.anyEraDates());
}

}  // namespace
