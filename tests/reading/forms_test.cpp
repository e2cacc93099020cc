// The text forms of a cell's value (reading/sheet_grids.h), in process: the
// number forms of the readable forms and of the exact call's JSON, the dates of
// both date systems, and a cell of the complete reading by its kind.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "interface/complete_reading.h"
#include "reading/sheet_grids.h"

namespace reading = cellsift::reading;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string numberForm(double value) {
  char out[32];
  return std::string(out, reading::formatNumber(value, out));
}

std::string callForm(double value) {
  char out[32];
  return std::string(out, reading::formatCallNumber(value, out));
}

// The date form, or "none" when the serial names no day of the system.
std::string dateForm(double serial, bool date1904) {
  char out[32];
  const size_t n = reading::formatDate(serial, date1904, out);
  return n == 0 ? "none" : std::string(out, n);
}

struct NumberCase {
  double value;
  const char* form;
};

TEST(NumberForms, PlainDecimalsFromAMillionthToBelow1e21AndTheExponentFormOutside) {
  const NumberCase cases[] = {
      {0, "0"},
      {-0.0, "-0.0"},
      {kNaN, "nan"},
      {-kNaN, "nan"},
      {kInf, "inf"},
      {-kInf, "-inf"},
      {7, "7"},
      {-7, "-7"},
      {9007199254740992.0, "9007199254740992"},  // 2^53
      {9007199254740994.0, "9007199254740994"},
      {0.000001, "0.000001"},
      {-0.0000015, "-0.0000015"},
      {9.99e-7, "9.99e-7"},
      {1e-7, "1e-7"},
      {-1.25e-10, "-1.25e-10"},
      {123e-20, "1.23e-18"},
      {0.1 + 0.2, "0.30000000000000004"},
      {999999999999999900000.0, "999999999999999900000"},
      {1e21, "1e+21"},
      {-1.5e21, "-1.5e+21"},
      {1e300, "1e+300"},
      {2.2250738585072014e-308, "2.2250738585072014e-308"},
      {5e-324, "5e-324"},
      {-std::numeric_limits<double>::max(), "-1.7976931348623157e+308"},
  };
  for (const auto& c : cases) EXPECT_EQ(numberForm(c.value), c.form) << c.form;
}

// Over doubles of every size: the form reads back to the same double, holds the
// shortest digits that do, and is plain exactly from 1e-6 to below 1e21.
TEST(NumberForms, EveryFiniteDoubleReadsBackFromTheShortestDigits) {
  uint64_t state = 0x9E3779B97F4A7C15u;
  for (int i = 0; i < 200000; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    // The exponent spread evenly over every size; a short mantissa now and then
    // (few digits: the plain form's zeros).
    uint64_t bits = state;
    if (i % 3 == 0) bits &= ~uint64_t{0xFFFFFFFFFF};
    const double value = std::bit_cast<double>(bits);
    if (!std::isfinite(value) || value == 0) continue;
    const std::string form = numberForm(value);
    SCOPED_TRACE(form);
    ASSERT_EQ(std::bit_cast<uint64_t>(std::strtod(form.c_str(), nullptr)), bits);
    char shortest[32];
    const auto r =
        std::to_chars(shortest, shortest + sizeof shortest, std::fabs(value), std::chars_format::scientific);
    std::string digits;
    for (const char* p = shortest; p < r.ptr && *p != 'e'; ++p)
      if (*p != '.') digits += *p;
    std::string formDigits;
    const size_t exponent = form.find('e');
    for (const char ch : form.substr(0, exponent))
      if (ch >= '0' && ch <= '9' && !(formDigits.empty() && ch == '0')) formDigits += ch;
    if (exponent == std::string::npos) {
      while (formDigits.size() > digits.size() && formDigits.back() == '0') formDigits.pop_back();
    }
    ASSERT_EQ(formDigits, digits);
    const bool plain = std::fabs(value) >= 1e-6 && std::fabs(value) < 1e21;
    ASSERT_EQ(exponent == std::string::npos, plain);
  }
}

TEST(NumberForms, TheExactCallsNumbersAreTheShorterOfPlainAndExponentForm) {
  const NumberCase cases[] = {
      {0, "0"},           {-0.0, "-0.0"},  {kNaN, "nan"},
      {kInf, "inf"},      {-kInf, "-inf"}, {123456, "123456"},
      {100000, "1e+05"},  {1e-4, "1e-04"}, {0.001234, "0.001234"},
      {-2.5, "-2.5"},     {1e21, "1e+21"}, {-1.5e-300, "-1.5e-300"},
      {5e-324, "5e-324"},
  };
  for (const auto& c : cases) EXPECT_EQ(callForm(c.value), c.form) << c.form;
}

struct DateCase {
  double serial;
  bool date1904;
  const char* form;
};

TEST(DateForms, ASerialIsItsDayAndTimeInEitherDateSystem) {
  const double second = 1.0 / 86400;
  const DateCase cases[] = {
      // The 1900 system: day 1 is 1900-01-01, and Excel's 29 February 1900
      // (serial 60) is written as the day before.
      {1, false, "1900-01-01"},
      {59, false, "1900-02-28"},
      {60, false, "1900-02-28"},
      {61, false, "1900-03-01"},
      {36526, false, "2000-01-01"},
      {38749, false, "2006-02-01"},
      {45351, false, "2024-02-29"},
      {2958465, false, "9999-12-31"},
      // The 1904 system: day 0 is 1904-01-01, and 1904 is a leap year.
      {1, true, "1904-01-02"},
      {59, true, "1904-02-29"},
      {60, true, "1904-03-01"},
      {38749, true, "2010-02-02"},
      {2957003, true, "9999-12-31"},
      // The fraction is the time, to the millisecond; day 0 is the time alone.
      {0, false, "00:00:00"},
      {0, true, "00:00:00"},
      {0.5, false, "12:00:00"},
      {0.1, false, "02:24:00"},
      {1.0 / 3, true, "08:00:00"},
      {second, false, "00:00:01"},
      {0.5 * second, false, "00:00:00.5"},
      {0.12 * second, false, "00:00:00.12"},
      {0.123 * second, false, "00:00:00.123"},
      {1 - second, false, "23:59:59"},
      {38749 + (13 * 3600 + 45 * 60) * second, false, "2006-02-01T13:45:00"},
      {38749 + (13 * 3600 + 45 * 60 + 0.5) * second, false, "2006-02-01T13:45:00.5"},
      {2958465.5, false, "9999-12-31T12:00:00"},
      // A time within half a millisecond of midnight is the next day's start.
      {1 - 0.0004 * second, false, "1900-01-01"},
      {59.9999999999, false, "1900-02-28"},
      {1.9999999999, true, "1904-01-03"},
      // No day before the system's first or after 9999-12-31.
      {-1, false, "none"},
      {-0.5, false, "none"},
      {2958466, false, "none"},
      {2958466 - 0.0001 * second, false, "none"},
      {2957004, true, "none"},
      {1e300, false, "none"},
      {kNaN, false, "none"},
      {kInf, false, "none"},
      {-kInf, true, "none"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dateForm(c.serial, c.date1904), c.form) << c.serial << (c.date1904 ? " (1904)" : " (1900)");
}

TEST(DateForms, ACellIsWrittenByItsKindInTheGridsDateSystem) {
  reading::SheetGrids grids1900;
  reading::SheetGrids grids1904;
  grids1904.date1904 = true;
  reading::SheetGrids serials;
  serials.serialDates = true;
  const struct {
    cellsift::CellKind kind;
    double value;
    const reading::SheetGrids& grids;
    const char* form;
  } cases[] = {
      {cellsift::kKindDate, 38749.5, grids1900, "2006-02-01T12:00:00"},
      {cellsift::kKindDate, 38749.5, grids1904, "2010-02-02T12:00:00"},
      {cellsift::kKindDate, 38749.5, serials, "38749.5"},
      {cellsift::kKindDate, 60, serials, "60"},
      // A serial that names no day is written as its number.
      {cellsift::kKindDate, -1, grids1900, "-1"},
      {cellsift::kKindDate, 3e6, grids1904, "3000000"},
      {cellsift::kKindDate, 1e-7, grids1900, "00:00:00.009"},
      {cellsift::kKindNumber, 38749, grids1900, "38749"},
      {cellsift::kKindNumber, 1e21, grids1900, "1e+21"},
      {cellsift::kKindBool, 2, grids1900, "TRUE"},
      {cellsift::kKindBool, -0.0, grids1900, "FALSE"},
      {cellsift::kKindError, cellsift::kErrorNa, serials, "#N/A"},
  };
  for (const auto& c : cases) {
    char out[64];
    EXPECT_EQ(std::string(out, reading::formatKindValue(c.kind, c.value, c.grids, out)), c.form) << c.form;
  }
}

}  // namespace
