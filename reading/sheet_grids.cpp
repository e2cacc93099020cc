#include "reading/sheet_grids.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <utility>

#include "reading/calendar.h"
#include "reading/complete_call.h"

namespace cellsift::reading {

namespace {

// "nan", "inf", "-inf" and "-0.0", or 0 for any other value.
size_t formatSpecialNumber(double value, char* out) {
  if (std::isnan(value)) {
    std::memcpy(out, "nan", 3);
    return 3;
  }
  if (std::isinf(value)) {
    if (value < 0) {
      std::memcpy(out, "-inf", 4);
      return 4;
    }
    std::memcpy(out, "inf", 3);
    return 3;
  }
  if (value == 0 && std::signbit(value)) {
    std::memcpy(out, "-0.0", 4);
    return 4;
  }
  return 0;
}

char* putZeros(char* p, int count) {
  for (int i = 0; i < count; ++i) *p++ = '0';
  return p;
}

}  // namespace

size_t formatCallNumber(double value, char* out) {
  if (const size_t n = formatSpecialNumber(value, out)) return n;
  const auto r = std::to_chars(out, out + 32, value);
  return static_cast<size_t>(r.ptr - out);
}

size_t formatNumber(double value, char* out) {
  if (const size_t n = formatSpecialNumber(value, out)) return n;
  // The shortest digits as d.ddde+XX, then placed as JavaScript places them:
  // with the value 0.DIGITS x 10^point, plain when -6 < point <= 21.
  char sci[32];
  const auto r = std::to_chars(sci, sci + sizeof sci, std::fabs(value), std::chars_format::scientific);
  char digits[24];
  int count = 0;
  const char* p = sci;
  for (; p < r.ptr && *p != 'e'; ++p) {
    if (*p != '.') digits[count++] = *p;
  }
  int exponent = 0;
  std::from_chars(p + (p[1] == '+' ? 2 : 1), r.ptr, exponent);
  const int point = exponent + 1;
  char* o = out;
  if (value < 0) *o++ = '-';
  if (count <= point && point <= 21) {
    std::memcpy(o, digits, static_cast<size_t>(count));
    o = putZeros(o + count, point - count);
  } else if (0 < point && point <= 21) {
    std::memcpy(o, digits, static_cast<size_t>(point));
    o += point;
    *o++ = '.';
    std::memcpy(o, digits + point, static_cast<size_t>(count - point));
    o += count - point;
  } else if (-6 < point && point <= 0) {
    *o++ = '0';
    *o++ = '.';
    o = putZeros(o, -point);
    std::memcpy(o, digits, static_cast<size_t>(count));
    o += count;
  } else {
    *o++ = digits[0];
    if (count > 1) {
      *o++ = '.';
      std::memcpy(o, digits + 1, static_cast<size_t>(count - 1));
      o += count - 1;
    }
    *o++ = 'e';
    *o++ = exponent < 0 ? '-' : '+';
    o = std::to_chars(o, o + 4, exponent < 0 ? -exponent : exponent).ptr;
  }
  return static_cast<size_t>(o - out);
}

void charBytes(const vxArray* array, std::string& out) {
  const size_t count = standin::rowsOf(array) * standin::colsOf(array);
  out.resize(count + 1);
  vxGetString_730(array, out.data(), count + 1);
  out.resize(std::strlen(out.c_str()));
}

}  // namespace cellsift::reading

namespace cellsift::reading {
namespace {

// `digits` decimal digits of `value`, zero-padded.
char* putDigits(char* out, uint64_t value, int digits) {
  for (int i = digits - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return out + digits;
}

// Days from 1970-01-01 to the 1900 system's day 0 (1899-12-31) and to the 1904
// system's (1904-01-01).
constexpr int64_t kDay0Of1900 = -25568;
constexpr int64_t kDay0Of1904 = -24107;
// The serial number of 9999-12-31 in the 1900 system, plus one: no later day is written.
constexpr double kPastLastSerial = 2958466;

}  // namespace

bool dateParts(double serial, bool date1904, DateParts& parts) {
  if (!(serial >= 0) || serial >= kPastLastSerial) return false;
  // Milliseconds of the day, rounded: a time is stored in binary fractions of a day.
  auto whole = static_cast<int64_t>(serial);
  auto millis = static_cast<int64_t>(std::llround((serial - static_cast<double>(whole)) * 86400000.0));
  if (millis >= 86400000) {
    ++whole;
    millis -= 86400000;
  }
  // Excel counts 1900 as a leap year: its serial 60 is a 29 February 1900 that
  // never was, and every later day one more. Serial 60 is taken as the day
  // before, 1900-02-28, as xlrd and pandas give it: a date every calendar
  // reads (--dates serial keeps it apart from 59).
  const int64_t fromDay0 = !date1904 && whole >= 60 ? whole - 1 : whole;
  const auto [year, month, day] = civilFromDays((date1904 ? kDay0Of1904 : kDay0Of1900) + fromDay0);
  if (year > 9999) return false;
  const auto seconds = static_cast<unsigned>(millis / 1000);
  parts = DateParts{static_cast<int>(year),
                    month,
                    day,
                    seconds / 3600,
                    seconds / 60 % 60,
                    seconds % 60,
                    static_cast<unsigned>(millis % 1000),
                    whole};
  return true;
}

size_t formatDate(double serial, bool date1904, char* out) {
  DateParts parts{};
  if (!dateParts(serial, date1904, parts)) return 0;
  char* p = out;
  const bool timeOnly = parts.dayNumber == 0;
  if (!timeOnly) {
    p = putDigits(p, static_cast<uint64_t>(parts.year), 4);
    *p++ = '-';
    p = putDigits(p, parts.month, 2);
    *p++ = '-';
    p = putDigits(p, parts.day, 2);
    if (parts.hour == 0 && parts.minute == 0 && parts.second == 0 && parts.millisecond == 0)
      return static_cast<size_t>(p - out);
    *p++ = 'T';
  }
  p = putDigits(p, parts.hour, 2);
  *p++ = ':';
  p = putDigits(p, parts.minute, 2);
  *p++ = ':';
  p = putDigits(p, parts.second, 2);
  if (parts.millisecond != 0) {
    *p++ = '.';
    p = putDigits(p, parts.millisecond, 3);
    while (p[-1] == '0') --p;
  }
  return static_cast<size_t>(p - out);
}

namespace {

// An error's code as Excel writes the error; "#ERR" and the code for one Excel has not.
size_t formatError(double code, char* out) {
  const char* text = code >= 0 && code <= 0xFF && code == std::trunc(code)
                         ? cellsift::errorText(static_cast<uint32_t>(code))
                         : nullptr;
  if (text != nullptr) {
    const size_t n = std::strlen(text);
    std::memcpy(out, text, n);
    return n;
  }
  std::memcpy(out, "#ERR", 4);
  return 4 + formatNumber(code, out + 4);
}

}  // namespace

size_t formatKindValue(cellsift::CellKind kind, double value, const SheetGrids& grids, char* out) {
  switch (kind) {
    case cellsift::kKindDate:
      if (!grids.serialDates) {
        if (const size_t n = formatDate(value, grids.date1904, out)) return n;
      }
      return formatNumber(value, out);
    case cellsift::kKindBool:
      std::memcpy(out, value != 0 ? "TRUE" : "FALSE", value != 0 ? 4 : 5);
      return value != 0 ? 4 : 5;
    case cellsift::kKindError:
      return formatError(value, out);
    default:
      return formatNumber(value, out);
  }
}

std::string formattedNumber(const SheetGrids& grids, double value, size_t r, size_t c) {
  if (grids.shown == nullptr) return showGeneral(value);
  const ShownFormats& shown = *grids.shown;
  const size_t cols = grids.numbers != nullptr ? standin::colsOf(grids.numbers) : 0;
  const size_t at = r * cols + c;
  const uint16_t xf = at < shown.xfs.size() ? shown.xfs[at] : 0;
  return shown.formats.ofXf(xf).show(value, grids.date1904);
}

bool shownText(const SheetGrids& grids, cellsift::CellKind kind, double value, size_t r, size_t c,
               std::string& out) {
  if (grids.shown == nullptr) return false;
  if (!grids.showFormats) {
    if (kind != cellsift::kKindDuration || grids.serialDates) return false;
    out = formattedNumber(grids, value, r, c);
    return true;
  }
  switch (kind) {
    case cellsift::kKindNumber:
    case cellsift::kKindDate:
    case cellsift::kKindDuration:
      out = formattedNumber(grids, value, r, c);
      return true;
    case cellsift::kKindBool:
      out = showTruth(value != 0);
      return true;
    case cellsift::kKindError: {
      const char* text = cellsift::errorText(static_cast<uint32_t>(value));
      out = text != nullptr ? text : "#N/A";
      return true;
    }
    default:
      return false;
  }
}

}  // namespace cellsift::reading
