// What a cell shows: a number through its number format, as the spreadsheet
// writes it. A format string is parsed once (NumberFormat) and then shows any
// number or text; a workbook's formats (WorkbookFormats) are parsed once each
// and found by a cell's XF.
//
// The format's rules, as this engine reads them:
//   - up to four sections split by ';' (positive, negative, zero, text); with
//     conditions ([>=100], [<0], [=1], [<>2]) the first sections are chosen by
//     them, the next one takes what they leave; a negative number shown by a
//     section other than the only one loses its minus;
//   - colours ([Red], [Color12]) are recognised and left out; "quoted" text,
//     \x and any other character outside the codes are shown as they stand;
//     _x is one space (the width of x), *x nothing (the fill of a text export);
//   - 0 # ? digit places (a digit, a digit or nothing, a digit or a space), the
//     decimal point, ',' between digit places (thousands) or after the last
//     (each divides by 1,000), % (times 100), E+ E- (scientific, the exponent a
//     multiple of the integer places), fractions (# ?/?, # ??/16);
//   - @ the text; General the value's standard form: at most 11 characters
//     (the sign apart), the scientific form past what they hold;
//   - dates and times: y yy yyyy, m mm mmm mmmm mmmmm (minutes beside h or s),
//     d dd ddd dddd, h hh, s ss, .0 .00 .000 (fractions of a second), AM/PM and
//     A/P (a 12-hour clock), [h] [m] [s] (elapsed time, whole days counted in),
//     e (the year, or the era's year in a Japanese locale), g gg ggg (the era),
//     b bb bbbb (the Buddhist year);
//   - [$€-407] shows its currency text, [$-409] nothing; the locale 411 (and
//     its calendar byte) gives e and g the Japanese eras;
//   - serial numbers count days in the 1900 system (day 60 is 1900-02-29, which
//     never was, and day 0 is 1900-01-00) or the 1904 one.
// Numbers are rounded half away from zero on their decimal digits (at most 15
// significant ones, as the spreadsheet keeps them), never through the C
// library's locale or printf, so every platform shows the same text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace cellsift::reading {

class NumberFormat {
 public:
  explicit NumberFormat(std::string_view format);
  ~NumberFormat();
  NumberFormat(NumberFormat&&) noexcept;
  NumberFormat& operator=(NumberFormat&&) noexcept;

  // A number as this format shows it, its serial dates in the 1904 system
  // when `date1904`.
  std::string show(double value, bool date1904 = false) const;
  // A text as this format's text section shows it (the text itself without one).
  std::string showText(std::string_view text) const;
  // Its number sections show elapsed time ([h], [m] or [s]).
  bool elapsed() const;
  // Its number sections show a date or a time (elapsed time included).
  bool date() const;
  // Its number sections hold a clock's or a calendar's codes, y m d h s (and
  // AM/PM), beside or without elapsed time and era years: "[h]:mm:ss" and
  // "yyyy" do, "[h]" and "[$-411]e" do not.
  bool clockCodes() const;

  struct Section;

 private:
  std::vector<Section> sections_;
  int textSection_ = -1;    // the section that shows texts, or -1
  int numberSections_ = 0;  // the sections that show numbers (1 to 3)
};

// The format string of a built-in format index as an en-US spreadsheet shows
// it (0 to 49, and the Asian date indexes as the short date); "General" for
// an index that names none.
std::string_view builtInFormat(uint32_t index);

// A number in the General format.
std::string showGeneral(double value);

// A truth value as the spreadsheet writes it.
inline const char* showTruth(bool value) { return value ? "TRUE" : "FALSE"; }

// A workbook's number formats: the FORMAT records' strings by index, each XF's
// format index, each format parsed once, when first asked for.
class WorkbookFormats {
 public:
  WorkbookFormats();
  ~WorkbookFormats();
  WorkbookFormats(WorkbookFormats&&) noexcept;
  WorkbookFormats& operator=(WorkbookFormats&&) noexcept;

  // A FORMAT record's string (UTF-8); a later one of an index replaces it.
  void addFormat(uint16_t index, std::string_view utf8);
  // Each XF's format index, in the XFs' order.
  void setXfFormats(const uint16_t* formats, size_t count);
  // The format of an XF (General for an XF that none gave).
  const NumberFormat& ofXf(uint16_t xf) const;
  // Some XF's format shows a date by era or calendar codes alone ([$-411]e).
  bool anyEraDates() const;

 private:
  struct Store;
  std::unique_ptr<Store> store_;
  const NumberFormat& ofIndex(uint16_t index) const;
};

}  // namespace cellsift::reading
