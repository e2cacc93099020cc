// The number-format engine: a format string parsed into sections of tokens,
// and a value shown through the section it falls to (reading/number_format.h).
#include "reading/number_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <system_error>
#include <utility>

#include "reading/calendar.h"

namespace cellsift::reading {
namespace {

// ---------------------------------------------------------------------------
// Decimal digits of a double, rounded half away from zero.

// |value| = 0.digits x 10^point; digits has no leading zero ("" for zero).
struct Decimal {
  // 1234.5 is "12345" with point 4, and 0.05 is "5" with point -1. Trailing zeros are dropped as
  // well, so a number's digits have one form.
  std::string digits;
  int point = 0;
};

constexpr int kSignificant = 15;  // the digits the spreadsheet keeps of a number

// Rounds `d` to its first `keep` digits (half up), keeping `point` right.
void roundDigits(Decimal& d, int keep) {
  // The first digit lies more than one place right of the last place kept, so the number rounds to
  // zero. `keep` of 0 goes on, as 0.7 must still round up to 1.
  if (keep < 0) {
    d.digits.clear();
    return;
  }
  if (static_cast<size_t>(keep) >= d.digits.size()) return;
  // Read before the resize drops it: this one digit decides the rounding, whatever follows it.
  const bool up = d.digits[static_cast<size_t>(keep)] >= '5';
  d.digits.resize(static_cast<size_t>(keep));
  if (up) {
    // The carry runs left through the nines. 9.996 kept to 3 digits is "999" with a carry, then
    // "000", then "1000" with point 2, and "1" once the zeros are stripped: 10.
    int i = keep - 1;
    while (i >= 0 && d.digits[static_cast<size_t>(i)] == '9') d.digits[static_cast<size_t>(i--)] = '0';
    if (i < 0) {
      // Every kept digit was a 9, or none was kept: the number grows by one place, so the point
      // moves with it.
      d.digits.insert(d.digits.begin(), '1');
      ++d.point;
    } else {
      ++d.digits[static_cast<size_t>(i)];
    }
  }
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  // Zero has one form, so a point left over from the digits that were dropped must not make
  // fixedOf write integer zeros.
  if (d.digits.empty()) d.point = 0;
}

// The shortest digits that read back to |value|, at most 15 of them.
Decimal decimalOf(double value) {
  Decimal d;
  value = std::fabs(value);
  // An infinity or NaN would come out as zero here; show and showGeneral answer those with an
  // error text before they get this far.
  if (value == 0 || !std::isfinite(value)) return d;
  // The shortest form has at most 17 digits, a point and an exponent such as e-308, so 40 bytes
  // hold it and the result's error code needs no look.
  char buffer[40];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
  const size_t e = text.find('e');
  for (size_t i = 0; i < e; ++i) {
    if (text[i] != '.') d.digits += text[i];
  }
  int exponent = 0;
  // from_chars reads a minus but refuses a plus, so a plus is stepped over.
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
  // to_chars puts one digit before its point, while Decimal puts none: 1234.5 arrives as
  // 1.2345e+03 and gets point 4.
  d.point = exponent + 1;
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  // Shortest digits can run to 17. The sum 0.1 + 0.2 reads 0.30000000000000004, and cutting it to
  // 15 digits leaves "3".
  roundDigits(d, kSignificant);
  return d;
}

// `d` rounded to `decimals` places: the integer digits ("" for none) and
// exactly `decimals` fraction digits.
struct Fixed {
  std::string whole;
  std::string fraction;
};

Fixed fixedOf(Decimal d, int decimals) {
  // The digits up to the last place shown number point + decimals: 1234.567 at 2 decimals keeps 4
  // + 2 = 6, giving "123457". Rounding may move the point, so the loops below must read it
  // afterwards. `d` is a copy, so the caller's digits stay unrounded.
  roundDigits(d, d.point + decimals);
  Fixed f;
  // Places beyond the stored digits are zeros: 1200 is "12" with point 4. A point of 0 or less
  // gives no integer digits at all.
  for (int i = 0; i < d.point; ++i)
    f.whole += static_cast<size_t>(i) < d.digits.size() ? d.digits[static_cast<size_t>(i)] : '0';
  // A negative `at` is a zero between the point and the first digit: 0.05 at 3 decimals has point
  // -1 and reads places -1, 0 and 1, giving "050".
  for (int i = 0; i < decimals; ++i) {
    const int at = d.point + i;
    f.fraction +=
        at >= 0 && static_cast<size_t>(at) < d.digits.size() ? d.digits[static_cast<size_t>(at)] : '0';
  }
  return f;
}

std::string digitsOf(long long n, int width = 1) {
  std::string s = std::to_string(n);
  // `width` is a minimum: a longer number is kept whole.
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<size_t>(width) - s.size(), '0');
  return s;
}

// ---------------------------------------------------------------------------
// General.

std::string exponentText(int exponent) {
  std::string s = exponent < 0 ? "E-" : "E+";
  return s + digitsOf(std::abs(exponent), 2);
}

// |value| in the General form's width: 11 characters.
std::string generalMagnitude(const Decimal& d) {
  // The decimal point counts towards the width. The minus does not, as the callers add it
  // afterwards.
  constexpr int kWidth = 11;
  if (d.digits.empty()) return "0";
  const int e = d.point - 1;  // |value| = d.ddd x 10^e
  // The plain form: every digit when they fit, else as many as fit.
  const int sigNeeded = static_cast<int>(d.digits.size());
  int plainDigits = 0;  // the significant digits the plain form can show
  bool plainWhole = false;
  if (e >= 0) {
    if (e + 1 <= kWidth) {
      // The point takes one character: 5 integer digits leave 11 - 5 - 1 = 5 decimals. With 10 or
      // 11 integer digits there is no room for a point and a digit.
      const int decimalsFit = e + 1 >= kWidth - 1 ? 0 : kWidth - (e + 1) - 1;
      plainDigits = e + 1 + decimalsFit;
      plainWhole = sigNeeded <= plainDigits;
    }
  } else {
    // 0.00123 has e = -3, so "0.00" takes 4 characters and 7 are left for digits.
    const int leading = 2 + (-e - 1);  // "0." and the zeros after the point
    plainDigits = kWidth - leading;
    plainWhole = plainDigits > 0 && sigNeeded <= plainDigits;
  }
  // "E+05" takes 4 characters and "E+100" takes 5, which leaves 6 or 5 significant digits for the
  // exponent form, as in 1.23457E+11.
  const int exponentWidth = std::abs(e) >= 100 ? 5 : 4;
  const int sciDigits = kWidth - exponentWidth - 1;  // "d." and the digits after it
  // The plain form is taken when it shows every digit, or at least as many as the exponent form
  // would. One third has room for 9 against 6 and stays plain; 0.0000123456789 has room for only 5
  // and becomes 1.23457E-05.
  if (plainWhole || (plainDigits > 0 && plainDigits >= sciDigits)) {
    const int decimals = std::max(0, plainDigits - std::max(e + 1, 0));
    // Below 1 the "0." takes two characters, and the other 9 are decimals, leading zeros included.
    Fixed f = fixedOf(d, e >= 0 ? decimals : kWidth - 2);
    // Rounding can carry into a twelfth integer digit: 99999999999.9 becomes 100000000000, which
    // no longer fits and falls through to 1E+11.
    if (static_cast<int>(f.whole.size()) <= kWidth) {
      while (!f.fraction.empty() && f.fraction.back() == '0') f.fraction.pop_back();
      std::string s = f.whole.empty() ? "0" : f.whole;
      if (!f.fraction.empty()) s += "." + f.fraction;
      if (static_cast<int>(s.size()) <= kWidth) return s;
    }
  }
  Decimal m = d;
  roundDigits(m, sciDigits);
  // Taken after the rounding, because a carry there raises the exponent by one.
  const int exponent = m.point - 1;
  // A digit is there to read: zero returned at the top, and rounding a nonzero number to 5 or 6
  // digits cannot empty it.
  std::string s(1, m.digits[0]);
  if (m.digits.size() > 1) s += "." + m.digits.substr(1);
  return s + exponentText(exponent);
}

// |value| in General: its shortest digits as they stand where they fit in the
// width (what generalMagnitude gives them, without its rounding), else
// generalMagnitude's.
std::string generalOf(double value) {
  char buffer[16];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::fixed);
  // A text longer than the buffer makes to_chars fail, and one of 12 to 16 characters is too wide.
  // Both go on to generalMagnitude, which rounds.
  if (r.ec == std::errc{} && r.ptr - buffer <= 11) return std::string(buffer, r.ptr);
  return generalMagnitude(decimalOf(value));
}

// ---------------------------------------------------------------------------
// Dates.

constexpr long long kDays1899_12_31 = -25568;  // 1899-12-31 from 1970-01-01
constexpr long long kLastDay1900 = 2958465;    // 9999-12-31
constexpr long long kDays1904 = 1462;          // 1904-01-01 in the 1900 system

// A 1900-system day number as the spreadsheet names it.
CivilDate dateOfDay(long long day) {
  // A value below 1 is a time without a date; its day shows as 0 January 1900.
  if (day == 0) return {1900, 1, 0};
  // The spreadsheet counts a 29 February 1900, which the calendar lacks, so civilFromDays could
  // not name it.
  if (day == 60) return {1900, 2, 29};
  // Past day 60 the count is one ahead of the calendar. Day 59 is 28 February, and day 61 takes
  // one off to land on 1 March 1900.
  return civilFromDays(kDays1899_12_31 + day - (day > 60 ? 1 : 0));
}

constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
// Sunday comes first, to match the weekday number that showDateSection works out.
constexpr const char* kWeekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};

// The Japanese eras: their first day (1900-system day numbers for the later
// ones), letter, first character and name.
struct Era {
  int year;
  unsigned month, day;
  const char* letter;
  const char* first;
  const char* name;
};
// In order of their first days: eraOf keeps the last match, so a new era goes at the end.
constexpr Era kEras[] = {{1868, 9, 8, "M", "\xE6\x98\x8E", "\xE6\x98\x8E\xE6\xB2\xBB"},
                         {1912, 7, 30, "T", "\xE5\xA4\xA7", "\xE5\xA4\xA7\xE6\xAD\xA3"},
                         {1926, 12, 25, "S", "\xE6\x98\xAD", "\xE6\x98\xAD\xE5\x92\x8C"},
                         {1989, 1, 8, "H", "\xE5\xB9\xB3", "\xE5\xB9\xB3\xE6\x88\x90"},
                         {2019, 5, 1, "R", "\xE4\xBB\xA4", "\xE4\xBB\xA4\xE5\x92\x8C"}};

const Era& eraOf(const CivilDate& d) {
  // A date before the first era falls to that era, so there is always one to return.
  const Era* found = &kEras[0];
  for (const Era& era : kEras) {
    if (d.year > era.year ||
        (d.year == era.year && (d.month > era.month || (d.month == era.month && d.day >= era.day))))
      found = &era;
  }
  return *found;
}

}  // namespace

// ---------------------------------------------------------------------------
// Sections and their tokens.

enum class Tok : uint8_t {
  Literal,
  Digit,  // 0 # ?: the character in `c`
  Point,
  // Exists only between parsing and the finishing step, which turns it into a literal or drops it.
  Comma,
  Percent,
  Exponent,  // E+ or E-: the sign in `c`
  // In a number section with digit places this makes the section a fraction; in a date section it
  // becomes a literal.
  Slash,
  General,
  Text,  // @
  Year,
  // Every run of m is read as this at first; finishDateSection then picks out the minutes.
  Month,
  Day,
  Hour,
  Minute,
  Second,
  ElapsedHours,
  ElapsedMinutes,
  ElapsedSeconds,
  AmPm,       // `text` is AM/PM, or A/P as written
  SubSecond,  // `count` digits
  EraYear,
  EraName,
  BuddhistYear,
};

struct Token {
  Tok kind;
  // A digit place, an exponent's sign or the character itself. On a Literal, 1 marks a comma that
  // finishNumberSection has already counted and will drop.
  char c;
  // How many letters or zeros the code was written with, which chooses between forms such as m, mm
  // and mmm.
  int count;
  std::string text;

  explicit Token(Tok k, char ch = 0, int n = 0, std::string t = {})
      : kind(k), c(ch), count(n), text(std::move(t)) {}
};

enum class Compare : uint8_t { None, Less, LessEqual, Greater, GreaterEqual, Equal, NotEqual };

struct NumberFormat::Section {
  std::vector<Token> tokens;
  Compare compare = Compare::None;
  double bound = 0;
  // Set by any date or time code. It decides both which finishing step the section gets and how
  // its values are shown.
  bool dateSection = false;
  // Set by [h], [m] or [s]. Such a section takes negative values and day counts beyond the
  // calendar, which other date sections hand to General.
  bool elapsed = false;
  bool hasText = false;        // an @
  bool japanese = false;       // the locale 411: e and g count the Japanese eras
  bool buddhistYears = false;  // the Thai calendar: years counted from 543 BC
  // Of a number section: the digit layout.
  int percents = 0;
  int scale = 0;  // thousands to divide by
  bool thousands = false;
  bool hasDigits = false;

  // The value is compared as it is stored, before percent signs, scaling or rounding touch it. A
  // section without a condition takes any value.
  bool matches(double v) const {
    switch (compare) {
      case Compare::Less:
        return v < bound;
      case Compare::LessEqual:
        return v <= bound;
      case Compare::Greater:
        return v > bound;
      case Compare::GreaterEqual:
        return v >= bound;
      case Compare::Equal:
        return v == bound;
      case Compare::NotEqual:
        return v != bound;
      case Compare::None:
        break;
    }
    return true;
  }
};

namespace {

using Section = NumberFormat::Section;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool startsWithNoCase(std::string_view s, size_t at, std::string_view word) {
  // `at` must not lie beyond the end, or this unsigned difference would wrap to a huge length.
  if (s.size() - at < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (lower(s[at + i]) != lower(word[i])) return false;
  }
  return true;
}

// The length of the UTF-8 character at `at`.
size_t characterLength(std::string_view s, size_t at) {
  const auto lead = static_cast<uint8_t>(s[at]);
  // A byte that cannot start a character counts as one, and the result is cut at the end of the
  // text, so a caller stepping by it always moves on and never passes the end.
  size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return std::min(n, s.size() - at);
}

void addLiteral(Section& section, std::string_view text) {
  // Neighbouring literals join into one token. showFraction relies on this to find a written-out
  // denominator such as 16 in one piece.
  if (!section.tokens.empty() && section.tokens.back().kind == Tok::Literal) {
    section.tokens.back().text += text;
  } else {
    section.tokens.emplace_back(Tok::Literal, 0, 0, std::string(text));
  }
}

bool isColour(std::string_view body) {
  static constexpr std::string_view kColours[] = {"black",   "blue", "cyan",  "green",
                                                  "magenta", "red",  "white", "yellow"};
  for (const std::string_view colour : kColours) {
    if (body.size() == colour.size() && startsWithNoCase(body, 0, colour)) return true;
  }
  return startsWithNoCase(body, 0, "color") && body.size() > 5 &&
         body.find_first_not_of("0123456789", 5) == std::string_view::npos;
}

// A [...] part: a colour, a condition, a currency and locale, elapsed time.
void readBracket(Section& section, std::string_view body) {
  if (body.empty()) return;
  const char first = lower(body[0]);
  if ((first == 'h' || first == 'm' || first == 's') &&
      body.find_first_not_of(body[0] == first ? first : body[0]) == std::string_view::npos) {
    const bool allSame = std::all_of(body.begin(), body.end(), [&](char c) { return lower(c) == first; });
    if (allSame) {
      const Tok kind = first == 'h'   ? Tok::ElapsedHours
                       : first == 'm' ? Tok::ElapsedMinutes
                                      : Tok::ElapsedSeconds;
      // The number of letters is the least number of digits: [hh] shows five hours as 05.
      section.tokens.emplace_back(kind, 0, static_cast<int>(body.size()));
      section.dateSection = section.elapsed = true;
      return;
    }
  }
  if (first == '<' || first == '>' || first == '=') {
    size_t n = 1;
    // [>=100] takes two characters as its operator and leaves 100 as the bound.
    if (body.size() > 1 && (body[1] == '=' || (first == '<' && body[1] == '>'))) n = 2;
    const std::string_view op = body.substr(0, n);
    section.compare = op == "<"    ? Compare::Less
                      : op == "<=" ? Compare::LessEqual
                      : op == ">"  ? Compare::Greater
                      : op == ">=" ? Compare::GreaterEqual
                      : op == "="  ? Compare::Equal
                                   : Compare::NotEqual;
    const std::string number(body.substr(n));
    // A condition without a readable number gets the bound 0.
    section.bound = std::strtod(number.c_str(), nullptr);  // digits, '.', a sign: no locale applies
    return;
  }
  if (first == '$') {
    // In [$USD-409] the text between the $ and the dash is shown and the rest is a locale in
    // hexadecimal. Without a dash everything after the $ is shown.
    const size_t dash = body.find('-', 1);
    addLiteral(section, body.substr(1, dash == std::string_view::npos ? std::string_view::npos : dash - 1));
    if (dash != std::string_view::npos) {
      const std::string hex(body.substr(dash + 1));
      const unsigned long id = std::strtoul(hex.c_str(), nullptr, 16);
      // The low 16 bits are the language and the byte above them the calendar: 107041E has
      // calendar 07, so its years are Buddhist ones. A later bracket of this kind in the same
      // section replaces both flags.
      section.japanese = (id & 0xFFFF) == 0x0411;
      section.buddhistYears = ((id >> 16) & 0xFF) == 0x07;
    }
    return;
  }
  (void)isColour(body);  // a colour, or a code this engine does not show: nothing of it is shown
}

// The token of a character that is one by itself; Literal for any other.
Tok oneCharacterToken(char c) {
  switch (c) {
    case '0':
    case '#':
    case '?':
      return Tok::Digit;
    case '.':
      return Tok::Point;
    case ',':
      return Tok::Comma;
    case '%':
      return Tok::Percent;
    case '/':
      return Tok::Slash;
    case '@':
      return Tok::Text;
    default:
      return Tok::Literal;
  }
}

// The sections of a format string, each with its tokens.
std::vector<Section> parseSections(std::string_view s) {
  // There is one section from the start, so even an empty format yields one. The constructor and
  // the show methods count on it.
  std::vector<Section> sections(1);
  size_t i = 0;
  while (i < s.size()) {
    // Fetched anew for each character, since adding a section at a ';' may move the others in
    // memory.
    Section& section = sections.back();
    const char c = s[i];
    const char lc = lower(c);
    if (c == ';') {
      sections.emplace_back();
      ++i;
    } else if (c == '"') {
      // Quoted text is taken before any code is looked for, so letters such as d or m inside it
      // stay text. A quote that is never closed runs to the end of the format.
      const size_t end = s.find('"', i + 1);
      addLiteral(section,
                 s.substr(i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1));
      i = end == std::string_view::npos ? s.size() : end + 1;
    } else if (c == '\\' && i + 1 < s.size()) {
      // The next character is shown as it is, whole even when it takes several bytes. A backslash
      // at the very end fails this branch and is shown itself.
      const size_t n = characterLength(s, i + 1);
      addLiteral(section, s.substr(i + 1, n));
      i += 1 + n;
    } else if (c == '_' && i + 1 < s.size()) {
      // The code asks for a gap as wide as the next character; in plain text that is one space.
      addLiteral(section, " ");
      i += 1 + characterLength(s, i + 1);
    } else if (c == '*' && i + 1 < s.size()) {
      // The code asks for the next character to be repeated to fill the cell. Text has no cell
      // width, so both are skipped.
      i += 1 + characterLength(s, i + 1);
    } else if (c == '[') {
      const size_t end = s.find(']', i + 1);
      if (end == std::string_view::npos) {
        addLiteral(section, s.substr(i));
        i = s.size();
      } else {
        readBracket(section, s.substr(i + 1, end - i - 1));
        i = end + 1;
      }
    } else if (startsWithNoCase(s, i, "general")) {
      // Tried before the single letters, or its g and e would be read as era codes.
      section.tokens.emplace_back(Tok::General);
      i += 7;
    } else if (startsWithNoCase(s, i, "am/pm")) {
      // Tried before the single characters too, or its m would become a month and its slash a
      // token of its own.
      section.tokens.emplace_back(Tok::AmPm, 0, 0, "AM/PM");
      section.dateSection = true;
      i += 5;
    } else if (startsWithNoCase(s, i, "a/p")) {
      // Kept as written, so that a/p shows in lower case; showDateSection picks its first or third
      // character.
      section.tokens.emplace_back(Tok::AmPm, 0, 0, std::string(s.substr(i, 3)));
      section.dateSection = true;
      i += 3;
    } else if (const Tok single = oneCharacterToken(c); single != Tok::Literal) {
      section.tokens.emplace_back(single, c);
      section.hasText = section.hasText || single == Tok::Text;
      ++i;
    } else if (lc == 'e' && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-')) {
      // An e with a sign after it is an exponent. This has to come before the date letters, where
      // a bare e is an era year.
      section.tokens.emplace_back(Tok::Exponent, s[i + 1]);
      i += 2;
    } else if (lc == 'y' || lc == 'm' || lc == 'd' || lc == 'h' || lc == 's' || lc == 'e' || lc == 'g' ||
               lc == 'b') {
      if (lc == 'b' && i + 1 < s.size() && (s[i + 1] == '1' || s[i + 1] == '2')) {
        i += 2;  // a calendar's mark (B1, B2): the Gregorian days are shown
        continue;
      }
      // The run may mix upper and lower case, so Mm counts as two.
      size_t n = 1;
      while (i + n < s.size() && lower(s[i + n]) == lc) ++n;
      const Tok kind = lc == 'y'   ? Tok::Year
                       : lc == 'm' ? Tok::Month
                       : lc == 'd' ? Tok::Day
                       : lc == 'h' ? Tok::Hour
                       : lc == 's' ? Tok::Second
                       : lc == 'e' ? Tok::EraYear
                       : lc == 'g' ? Tok::EraName
                                   : Tok::BuddhistYear;
      section.tokens.emplace_back(kind, 0, static_cast<int>(n));
      section.dateSection = true;
      i += n;
    } else {
      const size_t n = characterLength(s, i);
      // Anything else, such as $, a bracket of the round kind or a space, is shown as itself.
      addLiteral(section, s.substr(i, n));
      i += n;
    }
  }
  return sections;
}

bool isClockHour(Tok kind) { return kind == Tok::Hour || kind == Tok::ElapsedHours; }
bool isSecond(Tok kind) { return kind == Tok::Second || kind == Tok::ElapsedSeconds; }

// A date section: m beside h or s is minutes, and .0 after seconds their fractions.
void finishDateSection(Section& section) {
  std::vector<Token> tokens;
  for (size_t i = 0; i < section.tokens.size(); ++i) {
    Token t = section.tokens[i];
    // The point and all the zeros after it become one token: .000 is a SubSecond of 3. A point
    // without a zero after it is plain text.
    if (t.kind == Tok::Point && i + 1 < section.tokens.size() && section.tokens[i + 1].kind == Tok::Digit &&
        section.tokens[i + 1].c == '0') {
      int n = 0;
      while (i + 1 < section.tokens.size() && section.tokens[i + 1].kind == Tok::Digit &&
             section.tokens[i + 1].c == '0') {
        ++n;
        ++i;
      }
      tokens.emplace_back(Tok::SubSecond, 0, n);
      continue;
    }
    // Digits and punctuation carry no number meaning among dates. Making them literals also lets
    // the search for minutes below step over them.
    if (t.kind == Tok::Point) t = Token{Tok::Literal, 0, 0, "."};
    if (t.kind == Tok::Digit) t = Token{Tok::Literal, 0, 0, std::string(1, t.c)};
    if (t.kind == Tok::Comma) t = Token{Tok::Literal, 0, 0, ","};
    if (t.kind == Tok::Slash) t = Token{Tok::Literal, 0, 0, "/"};
    if (t.kind == Tok::Percent) t = Token{Tok::Literal, 0, 0, "%"};
    tokens.push_back(std::move(t));
  }
  // m after an hour, or before a second (literals between), is minutes.
  for (size_t i = 0; i < tokens.size(); ++i) {
    // Three or more letters ask for a month's name, so they are never minutes.
    if (tokens[i].kind != Tok::Month || tokens[i].count > 2) continue;
    bool minute = false;
    // Only the nearest code on each side counts. In d/m h:mm the first m has a day before it and
    // an hour after it and stays a month, while mm follows the hour and is minutes.
    for (size_t j = i; j-- > 0;) {
      if (tokens[j].kind == Tok::Literal) continue;
      minute = isClockHour(tokens[j].kind);
      break;
    }
    // Looked at only when no hour stands before it: this is what makes the mm of mm:ss minutes.
    for (size_t j = i + 1; !minute && j < tokens.size(); ++j) {
      if (tokens[j].kind == Tok::Literal) continue;
      minute = isSecond(tokens[j].kind);
      break;
    }
    if (minute) tokens[i].kind = Tok::Minute;
  }
  section.tokens = std::move(tokens);
}

// A number section: ',' after the last digit places scales, between them groups.
void finishNumberSection(Section& section) {
  std::vector<Token>& t = section.tokens;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i].kind == Tok::Percent) ++section.percents;
    if (t[i].kind == Tok::Digit) section.hasDigits = true;
    if (t[i].kind != Tok::Comma) continue;
    // A marked comma counts as a digit, so a run of them adds up: in 0,, the first comma follows
    // the 0 and the second follows the marked one, and `scale` ends at 2, dividing by a million.
    const bool afterDigit =
        i > 0 && (t[i - 1].kind == Tok::Digit || (t[i - 1].kind == Tok::Literal && t[i - 1].c == 1));
    const bool beforeDigit = i + 1 < t.size() && t[i + 1].kind == Tok::Digit;
    if (afterDigit && beforeDigit) {
      section.thousands = true;
      // Marked rather than erased at once, as erasing would shift the tokens under the loop and
      // hide the comma from its right-hand neighbour.
      t[i].kind = Tok::Literal;  // dropped below
      t[i].text.clear();
      t[i].c = 1;
    } else if (afterDigit) {
      ++section.scale;
      t[i].kind = Tok::Literal;
      t[i].text.clear();
      t[i].c = 1;
    } else {
      // A comma with no digit place before it is ordinary text.
      t[i] = Token{Tok::Literal, 0, 0, ","};
    }
  }
  // With the marked commas gone, the digit places stand next to each other again, which
  // showFraction needs to find a numerator.
  std::erase_if(t, [](const Token& token) { return token.kind == Tok::Literal && token.c == 1; });
}

// ---------------------------------------------------------------------------
// Showing a number through a number section.

// The text of a token that shows the same whatever the number: a literal, %, /.
void appendFixedText(const Token& token, std::string& out) {
  if (token.kind == Tok::Literal) out += token.text;
  if (token.kind == Tok::Percent) out += '%';
  if (token.kind == Tok::Slash) out += '/';
}

// The integer places of `places` (0 # ?) filled from `whole` (no leading zeros),
// right to left; the first place takes the digits left over.
std::vector<std::string> fillWhole(const std::string& whole, const std::vector<char>& places) {
  // 1234 in the places 00 gives "123" and "4": the last place takes the 4, the first takes the 3
  // and then the 12 left over. 5 in 000 gives 0, 0 and 5.
  std::vector<std::string> out(places.size());
  size_t left = whole.size();
  for (size_t k = places.size(); k-- > 0;) {
    if (left > 0) {
      out[k] = whole[--left];
    } else if (places[k] != '#') {
      // An unused # stays empty. As zero arrives with no digits, # shows nothing for it and 0
      // shows a 0.
      out[k] = places[k] == '0' ? '0' : ' ';  // '?': a digit's room
    }
  }
  if (left > 0 && !places.empty()) out[0] = whole.substr(0, left) + out[0];
  return out;
}

std::string grouped(const std::string& digits) {
  std::string out;
  const size_t n = digits.size();
  for (size_t i = 0; i < n; ++i) {
    out += digits[i];
    // A comma follows a digit when a multiple of three digits remain: in 1234567 the 1 has six
    // after it.
    if ((n - 1 - i) % 3 == 0 && i + 1 < n) out += ',';
  }
  return out;
}

std::string stripLeadingZeros(const std::string& s) {
  // Zero becomes an empty text, so that the digit places alone decide whether a 0 is shown.
  const size_t first = s.find_first_not_of('0');
  return first == std::string::npos ? std::string() : s.substr(first);
}

// The tokens of a number section with its digit places filled; `negative` puts
// the minus at the front.
std::string showPlain(const Section& section, const Decimal& d, bool negative) {
  const std::vector<Token>& t = section.tokens;
  std::vector<char> wholePlaces, fractionPlaces;
  size_t point = t.size();
  for (size_t i = 0; i < t.size(); ++i) {
    // Only the first point divides the places; later ones are shown as text. With no point,
    // `point` stays at the end and all the places are integer ones.
    if (t[i].kind == Tok::Point && point == t.size()) point = i;
    if (t[i].kind == Tok::Digit) (i < point ? wholePlaces : fractionPlaces).push_back(t[i].c);
  }
  // The number of places after the point is the precision, whichever of 0, # and ? they are.
  const Fixed f = fixedOf(d, static_cast<int>(fractionPlaces.size()));
  const std::string whole = stripLeadingZeros(f.whole);
  std::vector<std::string> wholeOut = fillWhole(whole, wholePlaces);
  if (section.thousands && !wholeOut.empty()) {
    std::string digits;
    std::string lead;  // the spaces of ? places before the first digit
    for (const std::string& s : wholeOut) {
      for (const char c : s) (c == ' ' && digits.empty() ? lead : digits) += c;
    }
    wholeOut.assign(wholeOut.size(), "");
    // The grouped number goes into the first place whole and the others stay empty, since commas
    // do not line up with places. Zeros from 0 places are grouped as well: 5 in 0,000 shows 0,005.
    wholeOut[0] = lead + grouped(digits);
  }
  // The fraction's trailing zeros: # drops them, ? shows a space.
  std::string fraction = f.fraction;
  // Runs from the right and stops at a nonzero digit or a 0 place: 1.5 in 0.0## has the fraction
  // "500" and keeps only the 5. A dropped digit becomes a null character, not a removed one, so
  // the places still match by position.
  for (size_t k = fraction.size(); k-- > 0 && fraction[k] == '0' && fractionPlaces[k] != '0';) {
    fraction[k] = fractionPlaces[k] == '?' ? ' ' : '\0';
  }
  std::string out;
  size_t wholeAt = 0, fractionAt = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    const Token& token = t[i];
    switch (token.kind) {
      case Tok::Digit:
        if (i < point) {
          out += wholeOut[wholeAt++];
        } else if (fraction[fractionAt] != '\0') {
          out += fraction[fractionAt++];
        } else {
          ++fractionAt;
        }
        break;
      case Tok::Point:
        if (i == point) {
          // A format such as .00 has no place for the integer digits, yet they must not be lost:
          // 12.5 shows 12.50, and 0.5 shows .50.
          if (wholePlaces.empty()) out += whole;
          out += '.';
        } else {
          out += '.';
        }
        break;
      case Tok::General:
        out += generalMagnitude(d);
        break;
      default:
        appendFixedText(token, out);
        break;
    }
  }
  if (wholePlaces.empty() && point == t.size() && section.hasDigits) out = whole + out;
  // The minus goes before everything, literals included: -5 in $0 shows -$5.
  return negative ? "-" + out : out;
}

std::string showScientific(const Section& section, const Decimal& d, bool negative) {
  const std::vector<Token>& t = section.tokens;
  // The section must hold an Exponent token, as nothing else ends this search; showNumberSection
  // checks for one before it calls.
  size_t exponentAt = 0;
  while (t[exponentAt].kind != Tok::Exponent) ++exponentAt;
  std::vector<char> wholePlaces, fractionPlaces;
  int exponentPlaces = 0;
  bool afterPoint = false;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i].kind == Tok::Point && i < exponentAt) afterPoint = true;
    if (t[i].kind != Tok::Digit) continue;
    if (i > exponentAt) {
      ++exponentPlaces;
    } else {
      (afterPoint ? fractionPlaces : wholePlaces).push_back(t[i].c);
    }
  }
  // The integer places set the step of the exponent: ##0.0E+0 has three, so 12345 shows 12.3E+3.
  const int group = std::max<int>(1, static_cast<int>(wholePlaces.size()));
  const int decimals = static_cast<int>(fractionPlaces.size());
  int exponent = 0;
  // What zero shows: no integer digits, zeros for decimals and the exponent 0.
  Fixed mantissa{"", std::string(static_cast<size_t>(decimals), '0')};
  if (!d.digits.empty()) {
    const int e = d.point - 1;
    // Rounds down to a multiple of `group`, also below zero, where plain division would round up.
    // With e = -4 and group 3 it gives -6, so 0.00012 becomes 120E-6.
    exponent = (e >= 0 ? e / group : -((-e + group - 1) / group)) * group;
    Decimal m = d;
    // Moving the point divides by a power of ten exactly, with no floating-point error.
    m.point -= exponent;
    mantissa = fixedOf(m, decimals);
    // Rounding can carry into a digit too many: 999.96 in ##0.0E+0 gives 1000.0. The exponent then
    // goes up a step and the mantissa is made again from the unrounded digits, giving 1.0E+3.
    if (static_cast<int>(stripLeadingZeros(mantissa.whole).size()) > group) {
      exponent += group;
      m = d;
      m.point -= exponent;
      mantissa = fixedOf(m, decimals);
    }
  }
  const std::vector<std::string> wholeOut = fillWhole(stripLeadingZeros(mantissa.whole), wholePlaces);
  std::string fraction = mantissa.fraction;
  for (size_t k = fraction.size(); k-- > 0 && fraction[k] == '0' && fractionPlaces[k] != '0';)
    fraction[k] = fractionPlaces[k] == '?' ? ' ' : '\0';
  const std::string exponentDigits = digitsOf(std::abs(exponent), exponentPlaces);
  std::string out;
  size_t wholeAt = 0, fractionAt = 0;
  bool pointSeen = false, exponentDone = false;
  for (size_t i = 0; i < t.size(); ++i) {
    const Token& token = t[i];
    switch (token.kind) {
      case Tok::Digit:
        if (i > exponentAt) {
          // The whole exponent is written at its first place, since it may have more digits than
          // there are places. The later places write nothing.
          if (!exponentDone) out += exponentDigits;
          exponentDone = true;
        } else if (!pointSeen) {
          out += wholeOut[wholeAt++];
        } else {
          if (fraction[fractionAt] != '\0') out += fraction[fractionAt];
          ++fractionAt;
        }
        break;
      case Tok::Point:
        pointSeen = pointSeen || i < exponentAt;
        out += '.';
        break;
      case Tok::Exponent:
        out += 'E';
        // E- shows a sign only for a negative exponent, E+ for both.
        if (exponent < 0) {
          out += '-';
        } else if (token.c == '+') {
          out += '+';
        }
        break;
      default:
        appendFixedText(token, out);
        break;
    }
  }
  return negative ? "-" + out : out;
}

// The best fraction of `x` (0 <= x < 1) with a denominator up to `largest`,
// or with the denominator `fixed`.
void bestFraction(double x, long long largest, long long fixed, long long& numerator,
                  long long& denominator) {
  if (fixed > 0) {
    denominator = fixed;
    // Rounds to the nearest part, so the numerator can equal the denominator: 0.99 in halves gives
    // 2/2. showFraction turns that into one more whole.
    numerator = static_cast<long long>(std::floor(x * static_cast<double>(fixed) + 0.5));
    return;
  }
  numerator = 0;
  denominator = 1;
  // The starting point is 0/1, whose error is `x` itself.
  double best = x;
  for (long long q = 1; q <= largest; ++q) {
    const auto p = static_cast<long long>(std::floor(x * static_cast<double>(q) + 0.5));
    const double error = std::fabs(x - static_cast<double>(p) / static_cast<double>(q));
    // A larger denominator has to be better by more than rounding noise, so 0.5 stays 1/2 and does
    // not become 2/4.
    if (error < best - 1e-12) {
      best = error;
      numerator = p;
      denominator = q;
    }
  }
}

// With `right` the padding goes before the digits, as a numerator needs; without it, after them,
// as a denominator needs. The slashes in a column thus line up. A # place adds nothing.
std::string padded(const std::string& digits, const std::vector<char>& places, bool right) {
  std::string pad;
  for (size_t k = digits.size(); k < places.size(); ++k) {
    const char place = places[right ? places.size() - 1 - k : k];
    if (place == '0') pad += '0';
    if (place == '?') pad += ' ';
  }
  return right ? pad + digits : digits + pad;
}

std::string showFraction(const Section& section, double value, bool negative) {
  const std::vector<Token>& t = section.tokens;
  // Relies on the caller having seen a Slash token.
  size_t slash = 0;
  while (t[slash].kind != Tok::Slash) ++slash;
  // The numerator: the digit places just before the slash; the whole number:
  // digit places before them, apart by something else.
  size_t numeratorStart = slash;
  while (numeratorStart > 0 && t[numeratorStart - 1].kind == Tok::Digit) --numeratorStart;
  std::vector<char> wholePlaces, numeratorPlaces, denominatorPlaces;
  for (size_t i = 0; i < numeratorStart; ++i) {
    if (t[i].kind == Tok::Digit) wholePlaces.push_back(t[i].c);
  }
  for (size_t i = numeratorStart; i < slash; ++i) numeratorPlaces.push_back(t[i].c);
  // The denominator: digit places, or a number written out (a literal, and 0 places within it).
  size_t after = slash + 1;
  // 1 to 9 are literals to the parser but 0 is a digit place, so the 100 of # ?/100 arrives as the
  // literal "1" and two 0 places. They are put together again here.
  std::string fixedText;
  while (after < t.size()) {
    if (t[after].kind == Tok::Digit && (t[after].c != '0' || fixedText.empty())) {
      if (!fixedText.empty()) break;
      denominatorPlaces.push_back(t[after].c);
    } else if (t[after].kind == Tok::Digit) {
      fixedText += '0';
    } else if (t[after].kind == Tok::Literal && denominatorPlaces.empty() && !t[after].text.empty() &&
               t[after].text[0] >= '1' && t[after].text[0] <= '9' && fixedText.empty()) {
      const std::string& text = t[after].text;
      const size_t digits = text.find_first_not_of("0123456789");
      fixedText = text.substr(0, digits);
      // The literal goes on after its digits; `after` stays on it so that the rest can be taken as
      // the tail below.
      if (digits != std::string::npos) break;
    } else {
      break;
    }
    ++after;
  }
  // The tokens from `after` on are shown as they stand; a written-out
  // denominator's literal may hold more text after its digits.
  std::string tail;
  if (!fixedText.empty() && after < t.size() && t[after].kind == Tok::Literal &&
      t[after].text.size() > fixedText.size() && t[after].text.compare(0, fixedText.size(), fixedText) == 0) {
    tail = t[after].text.substr(fixedText.size());
    ++after;
  }
  const long long fixed = fixedText.empty() ? 0 : std::atoll(fixedText.c_str());
  long long largest = 1;
  // Two places allow denominators up to 99. No more than five places count, which caps
  // bestFraction's search at 99999 steps.
  for (size_t k = 0; k < denominatorPlaces.size() && k < 5; ++k) largest *= 10;
  largest = std::max<long long>(largest - 1, 1);

  const double x = std::fabs(value);
  double whole = std::floor(x);
  long long numerator = 0, denominator = 1;
  bestFraction(x - whole, largest, fixed, numerator, denominator);
  // The fraction rounded up to a full one: 2.99 in # ?/? finds 1/1 and becomes 3 with nothing
  // over.
  if (numerator == denominator) {
    whole += 1;
    numerator = 0;
  }
  // Without a whole number the fraction is improper: its numerator takes the whole.
  std::string numeratorDigits = std::to_string(numerator);
  if (wholePlaces.empty()) {
    // 1.5 in ?/? is 1 x 2 + 1 = 3, shown 3/2. The sum is made as a double, so a whole part too
    // large for a 64-bit integer still gives digits.
    numeratorDigits = stripLeadingZeros(
        fixedOf(decimalOf(whole * static_cast<double>(denominator) + static_cast<double>(numerator)), 0)
            .whole);
    if (numeratorDigits.empty()) numeratorDigits = "0";
    whole = 0;
  }
  const std::string numeratorText = padded(numeratorDigits, numeratorPlaces, true);
  const std::string denominatorText =
      fixed > 0 ? fixedText : padded(std::to_string(denominator), denominatorPlaces, false);
  // A whole value leaves its fraction blank but keeps the width: 5 in # ?/? shows 5 and four
  // spaces.
  const bool blankFraction = !wholePlaces.empty() && numerator == 0;
  Decimal w = decimalOf(whole);
  std::string wholeText = stripLeadingZeros(fixedOf(w, 0).whole);
  // With the fraction blank something must still be shown, so zero gets its 0 even in a # place.
  if (wholeText.empty() && blankFraction) wholeText = "0";
  std::vector<std::string> wholeOut = fillWhole(wholeText, wholePlaces);
  if (section.thousands && !wholeOut.empty()) {
    std::string digits;
    for (const std::string& s : wholeOut) digits += s;
    wholeOut.assign(wholeOut.size(), "");
    wholeOut[0] = grouped(digits);
  }
  std::string out;
  size_t wholeAt = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    const Token& token = t[i];
    // The fraction is written in one go at its first token. Setting `i` to after - 1 lets the
    // loop's own step continue at the first token behind the denominator.
    if (i == numeratorStart) {
      const std::string fraction = numeratorText + "/" + denominatorText;
      out += blankFraction ? std::string(fraction.size(), ' ') : fraction;
      out += tail;
      i = after - 1;
      continue;
    }
    if (token.kind == Tok::Digit) {
      out += wholeOut[wholeAt++];
    } else if (token.kind == Tok::Literal) {
      // The space between the whole number and the fraction is blank with it.
      out += blankFraction && i + 1 == numeratorStart ? std::string(token.text.size(), ' ') : token.text;
    } else if (token.kind == Tok::Percent) {
      out += '%';
    } else if (token.kind == Tok::Point) {
      out += '.';
    }
  }
  return negative ? "-" + out : out;
}

std::string showNumberSection(const Section& section, double value, bool negative) {
  double v = std::fabs(value);
  // These products can pick up binary noise, as 0.07 x 100 gives 7.000000000000001. decimalOf's 15
  // digits remove it again in the plain and scientific forms.
  for (int k = 0; k < section.percents; ++k) v *= 100;
  for (int k = 0; k < section.scale; ++k) v /= 1000;
  bool scientific = false, fraction = false;
  for (const Token& token : section.tokens) {
    scientific = scientific || token.kind == Tok::Exponent;
    // A slash without any digit place is plain text. An exponent in the same section wins over a
    // slash.
    fraction = fraction || (token.kind == Tok::Slash && section.hasDigits);
  }
  if (scientific) return showScientific(section, decimalOf(v), negative);
  if (fraction) return showFraction(section, v, negative);
  return showPlain(section, decimalOf(v), negative);
}

// ---------------------------------------------------------------------------
// Showing a serial number through a date section.

std::string showDateSection(const Section& section, double serial, bool date1904, bool negativeShown) {
  int subDigits = 0;
  bool twelveHours = false;
  Tok largestElapsed = Tok::Literal;
  for (const Token& token : section.tokens) {
    // Milliseconds are the finest unit counted, however many zeros the format has.
    if (token.kind == Tok::SubSecond) subDigits = std::max(subDigits, std::min(token.count, 3));
    // An AM/PM anywhere changes the hours before it too, so the tokens are searched once before
    // any is shown.
    if (token.kind == Tok::AmPm) twelveHours = true;
    if (token.kind == Tok::ElapsedHours || token.kind == Tok::ElapsedMinutes ||
        token.kind == Tok::ElapsedSeconds)
      largestElapsed = token.kind;
  }
  const bool negative = serial < 0;
  // Day and time are taken from the magnitude, and the sign goes back in front at the end.
  double x = std::fabs(serial);
  long long unitsPerSecond = 1;
  for (int k = 0; k < subDigits; ++k) unitsPerSecond *= 10;
  const long long unitsPerDay = 86400 * unitsPerSecond;
  // The whole value in the smallest unit shown, rounded half up on its decimal digits.
  const double units = std::floor(x * static_cast<double>(unitsPerDay) + 0.5);
  const auto total = static_cast<long long>(units);
  const long long day = total / unitsPerDay;
  const long long rest = total % unitsPerDay;
  const long long sub = rest % unitsPerSecond;
  const long long seconds = rest / unitsPerSecond;
  const int hour = static_cast<int>(seconds / 3600);
  const int minute = static_cast<int>(seconds / 60 % 60);
  const int second = static_cast<int>(seconds % 60);
  long long serialDay = day;
  // Only the calendar date shifts. Elapsed hours, minutes and seconds use the unshifted `day`.
  if (date1904) serialDay += kDays1904;
  const CivilDate date = dateOfDay(serialDay);
  // Counted on the day number, with 29 February 1900 as a day: day 1 gives 0, a Sunday, and day
  // 61, 1 March 1900, gives 4, a Thursday.
  const int weekday = static_cast<int>((serialDay + 6) % 7);
  std::string out;
  const auto year = [&](int count, long long y) {
    // One or two letters show the last two digits of the year, more show four.
    return count <= 2 ? digitsOf(((y % 100) + 100) % 100, 2) : digitsOf(y, 4);
  };
  for (const Token& token : section.tokens) {
    switch (token.kind) {
      case Tok::Literal:
        out += token.text;
        break;
      case Tok::Year:
        out += year(token.count, section.buddhistYears ? date.year + 543 : date.year);
        break;
      case Tok::BuddhistYear:
        out += year(token.count, date.year + 543);
        break;
      case Tok::EraYear:
        if (section.japanese) {
          const Era& era = eraOf(date);
          // An era's first calendar year is its year 1, so 2019 from 1 May on gives 2019 - 2019 +
          // 1.
          out += digitsOf(date.year - era.year + 1, token.count >= 2 ? 2 : 1);
        } else {
          out += digitsOf(section.buddhistYears ? date.year + 543 : date.year, 4);
        }
        break;
      case Tok::EraName:
        if (section.japanese) {
          const Era& era = eraOf(date);
          out += token.count == 1 ? era.letter : token.count == 2 ? era.first : era.name;
        }
        break;
      case Tok::Month:
        if (token.count == 1 || token.count == 2) {
          out += digitsOf(date.month, token.count);
        } else {
          const std::string_view name = kMonths[date.month - 1];
          // Three letters cut the name to three, four show it whole, and five or more leave its
          // first letter.
          out += token.count == 3 ? name.substr(0, 3) : token.count == 4 ? name : name.substr(0, 1);
        }
        break;
      case Tok::Day:
        if (token.count <= 2) {
          out += digitsOf(date.day, token.count);
        } else {
          const std::string_view name = kWeekdays[weekday];
          out += token.count == 3 ? name.substr(0, 3) : name;
        }
        break;
      case Tok::Hour: {
        int h = hour;
        // Midnight and noon both show as 12.
        if (twelveHours) h = h % 12 == 0 ? 12 : h % 12;
        out += digitsOf(h, std::min(token.count, 2));
        break;
      }
      case Tok::Minute:
        out += digitsOf(minute, std::min(token.count, 2));
        break;
      case Tok::Second:
        out += digitsOf(second, std::min(token.count, 2));
        break;
      case Tok::ElapsedHours:
        // The days count in full: 1.5 in [h] shows 36.
        out += digitsOf(day * 24 + hour, token.count);
        break;
      case Tok::ElapsedMinutes:
        out += largestElapsed == Tok::ElapsedMinutes || largestElapsed == Tok::ElapsedSeconds
                   ? digitsOf(day * 1440 + hour * 60 + minute, token.count)
                   : digitsOf(minute, token.count);
        break;
      case Tok::ElapsedSeconds:
        out += digitsOf(seconds + day * 86400, token.count);
        break;
      case Tok::SubSecond: {
        std::string digits = digitsOf(sub, subDigits);
        // `sub` has as many digits as the longest such token, up to three; a shorter token cuts
        // them, and a longer one shows what there is.
        out += "." + digits.substr(0, static_cast<size_t>(token.count));
        break;
      }
      case Tok::AmPm:
        if (token.text == "AM/PM") {
          // Uses the 24-hour `hour`, not the reduced one, as 12 alone would not tell noon from
          // midnight.
          out += hour < 12 ? "AM" : "PM";
        } else {
          out += hour < 12 ? token.text[0] : token.text[2];
        }
        break;
      case Tok::General:
        out += showGeneral(serial);
        break;
      default:
        break;
    }
  }
  return negative && negativeShown ? "-" + out : out;
}

}  // namespace

// ---------------------------------------------------------------------------

std::string showGeneral(double value) {
  if (std::isnan(value) || std::isinf(value)) return "#NUM!";
  const std::string magnitude = generalOf(value);
  return value < 0 && magnitude != "0" ? "-" + magnitude : magnitude;
}

NumberFormat::NumberFormat(std::string_view format) {
  sections_ = parseSections(format);
  // A format has at most four parts: positive, negative, zero and text. Further ones are dropped.
  if (sections_.size() > 4) sections_.resize(4);
  for (Section& section : sections_) {
    if (section.dateSection) {
      finishDateSection(section);
    } else {
      finishNumberSection(section);
    }
  }
  const int n = static_cast<int>(sections_.size());
  // A fourth section is the text section even without an @, so ;;; hides text as well. With fewer
  // sections the last one is for text only when it holds an @.
  if (n == 4) {
    textSection_ = 3;
  } else if (sections_.back().hasText) {
    textSection_ = n - 1;
  }
  // The text section comes last, so its index is also the number of sections before it: 0;@ has
  // one for numbers, and a lone @ has none.
  numberSections_ = textSection_ >= 0 ? std::max(textSection_, 0) : n;
}

// Defaulted here because Section is complete only in this file, and destroying the sections needs
// its definition.
NumberFormat::~NumberFormat() = default;
NumberFormat::NumberFormat(NumberFormat&&) noexcept = default;
NumberFormat& NumberFormat::operator=(NumberFormat&&) noexcept = default;

bool NumberFormat::elapsed() const {
  for (int i = 0; i < std::max(numberSections_, 1) && i < static_cast<int>(sections_.size()); ++i) {
    if (sections_[static_cast<size_t>(i)].elapsed) return true;
  }
  return false;
}

// The first section alone decides, as the one that ordinary positive values use.
bool NumberFormat::date() const { return numberSections_ > 0 && sections_[0].dateSection; }

// Era and Buddhist years and elapsed time do not count here, and anyEraDates depends on that.
bool NumberFormat::clockCodes() const {
  for (int i = 0; i < std::max(numberSections_, 1) && i < static_cast<int>(sections_.size()); ++i) {
    for (const Token& t : sections_[static_cast<size_t>(i)].tokens) {
      switch (t.kind) {
        case Tok::Year:
        case Tok::Month:
        case Tok::Day:
        case Tok::Hour:
        case Tok::Minute:
        case Tok::Second:
        case Tok::AmPm:
          return true;
        default:
          break;
      }
    }
  }
  return false;
}

std::string NumberFormat::show(double value, bool date1904) const {
  if (std::isnan(value) || std::isinf(value)) return "#NUM!";
  if (numberSections_ == 0) {
    // Only a text section: numbers show in General.
    return showGeneral(value);
  }
  // The section the value falls to.
  int chosen = 0;
  const Section& first = sections_[0];
  const bool conditions =
      first.compare != Compare::None || (numberSections_ > 1 && sections_[1].compare != Compare::None);
  if (conditions) {
    // Conditions are tried in order. In [<100]0;0.0 the value 150 fails the first and takes the
    // second, which has none; in [>100]0 the value 50 has no section left and shows in General.
    if (first.compare != Compare::None && first.matches(value)) {
      chosen = 0;
    } else if (numberSections_ > 1 && sections_[1].compare != Compare::None) {
      chosen = sections_[1].matches(value) ? 1 : (numberSections_ > 2 ? 2 : 1);
      if (!sections_[1].matches(value) && numberSections_ <= 2) return showGeneral(value);
    } else {
      chosen = numberSections_ > 1 ? 1 : 0;
      if (numberSections_ == 1 && first.compare != Compare::None) return showGeneral(value);
    }
  } else if (value < 0 && numberSections_ > 1) {
    // The choice is made on the unrounded value: -0.001 in 0.00;(0.00) shows (0.00).
    chosen = 1;
  } else if (value == 0 && numberSections_ > 2) {
    chosen = 2;
  }
  const Section& section = sections_[static_cast<size_t>(chosen)];
  // A section that serves all signs needs the minus added. One meant for negatives marks them
  // itself, as the brackets of 0;(0) do, and a minus as well would mark them twice.
  const bool negativeShown =
      numberSections_ == 1 ||
      (conditions && chosen == 0 && first.compare != Compare::Less && first.compare != Compare::LessEqual);
  const bool negative = value < 0 && negativeShown;
  // An empty section hides the value: 0;; shows nothing for negatives and zero.
  if (section.tokens.empty()) return "";
  if (section.dateSection) {
    // Serials before day 0 or after the last day of 9999 have no date to show. In the 1904 system
    // the limit comes 1462 days earlier.
    if (!section.elapsed &&
        (value < 0 || value >= static_cast<double>(kLastDay1900 + 1 - (date1904 ? kDays1904 : 0))))
      return showGeneral(value);
    // Elapsed time past ten thousand million days (or NaN) has more milliseconds
    // than a 64-bit count holds: shown in General, as a date past the calendar.
    if (section.elapsed && !(std::fabs(value) < 1e10)) return showGeneral(value);
    return showDateSection(section, value, date1904, value < 0);
  }
  bool onlyGeneral = section.tokens.size() == 1 && section.tokens[0].kind == Tok::General;
  if (onlyGeneral) {
    const std::string magnitude = generalOf(value);
    return negative && magnitude != "0" ? "-" + magnitude : magnitude;
  }
  return showNumberSection(section, value, negative);
}

std::string NumberFormat::showText(std::string_view text) const {
  // Without a text section, text is shown unchanged.
  if (textSection_ < 0) return std::string(text);
  const Section& section = sections_[static_cast<size_t>(textSection_)];
  std::string out;
  // Digit places and other number codes show nothing for text.
  for (const Token& token : section.tokens) {
    if (token.kind == Tok::Text) {
      out += text;
    } else if (token.kind == Tok::Literal) {
      out += token.text;
    }
  }
  return out;
}

std::string_view builtInFormat(uint32_t index) {
  switch (index) {
    case 0:
      return "General";
    case 1:
      return "0";
    case 2:
      return "0.00";
    case 3:
      return "#,##0";
    case 4:
      return "#,##0.00";
    case 5:
      return "$#,##0_);($#,##0)";
    case 6:
      return "$#,##0_);[Red]($#,##0)";
    case 7:
      return "$#,##0.00_);($#,##0.00)";
    case 8:
      return "$#,##0.00_);[Red]($#,##0.00)";
    case 9:
      return "0%";
    case 10:
      return "0.00%";
    case 11:
      return "0.00E+00";
    case 12:
      return "# ?/?";
    case 13:
      return "# ?\?/?\?";
    case 15:
      return "d-mmm-yy";
    case 16:
      return "d-mmm";
    case 17:
      return "mmm-yy";
    case 18:
      return "h:mm AM/PM";
    case 19:
      return "h:mm:ss AM/PM";
    case 20:
    case 32:
      return "h:mm";
    case 21:
    case 33:
      return "h:mm:ss";
    case 34:
      return "h:mm AM/PM";
    case 35:
      return "h:mm:ss AM/PM";
    case 22:
      return "m/d/yyyy h:mm";
    case 37:
      return "#,##0 ;(#,##0)";
    case 38:
      return "#,##0 ;[Red](#,##0)";
    case 39:
      return "#,##0.00;(#,##0.00)";
    case 40:
      return "#,##0.00;[Red](#,##0.00)";
    case 41:
      return "_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)";
    case 42:
      return "_(\"$\"* #,##0_);_(\"$\"* \\(#,##0\\);_(\"$\"* \"-\"_);_(@_)";
    case 43:
      return "_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"??_);_(@_)";
    case 44:
      return "_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"??_);_(@_)";
    case 45:
      return "mm:ss";
    case 46:
      return "[h]:mm:ss";
    case 47:
      return "mm:ss.0";
    case 48:
      return "##0.0E+0";
    case 49:
      return "@";
    default:
      // 14, and the Asian date formats as an en-US spreadsheet shows them: the short date.
      if (index == 14 || (index >= 27 && index <= 31) || index == 36 || (index >= 50 && index <= 58))
        return "m/d/yyyy";
      return "General";
  }
}

// ---------------------------------------------------------------------------

struct WorkbookFormats::Store {
  // The workbook's own format strings by index; ofIndex prefers them to the built-in ones.
  std::map<uint16_t, std::string> strings;
  std::vector<uint16_t> xfFormats;
  // Filled by the const lookups as formats are first asked for. It has to be a container that
  // leaves its entries in place when it grows, since `byXf` and callers hold pointers and
  // references to them.
  mutable std::map<uint16_t, NumberFormat> parsed;
  mutable std::vector<const NumberFormat*> byXf;  // each XF's, once found (null: not yet)
  // The answer for an XF number beyond the list.
  NumberFormat general{"General"};
};

WorkbookFormats::WorkbookFormats() : store_(std::make_unique<Store>()) {}
WorkbookFormats::~WorkbookFormats() = default;
WorkbookFormats::WorkbookFormats(WorkbookFormats&&) noexcept = default;
WorkbookFormats& WorkbookFormats::operator=(WorkbookFormats&&) noexcept = default;

void WorkbookFormats::addFormat(uint16_t index, std::string_view utf8) {
  store_->strings[index] = std::string(utf8);
  // The old parse no longer matches the string. Erasing it ends any reference to it that a caller
  // still holds, and the pointers in `byXf` go too, since any of them may lead to it.
  store_->parsed.erase(index);
  std::fill(store_->byXf.begin(), store_->byXf.end(), nullptr);
}

void WorkbookFormats::setXfFormats(const uint16_t* formats, size_t count) {
  store_->xfFormats.assign(formats, formats + count);
  // Kept as long as `xfFormats`: ofXf checks an index against that list and then uses it on this
  // one.
  store_->byXf.assign(count, nullptr);
}

const NumberFormat& WorkbookFormats::ofIndex(uint16_t index) const {
  auto found = store_->parsed.find(index);
  if (found == store_->parsed.end()) {
    const auto string = store_->strings.find(index);
    found =
        store_->parsed
            .emplace(index, NumberFormat(string != store_->strings.end() ? std::string_view(string->second)
                                                                         : builtInFormat(index)))
            .first;
  }
  return found->second;
}

const NumberFormat& WorkbookFormats::ofXf(uint16_t xf) const {
  if (xf >= store_->xfFormats.size()) return store_->general;
  // A reference to the slot itself, so that the assignment below stores what was found for the
  // next call.
  const NumberFormat*& found = store_->byXf[xf];
  if (found == nullptr) found = &ofIndex(store_->xfFormats[xf]);
  return *found;
}

bool WorkbookFormats::anyEraDates() const {
  for (const uint16_t index : store_->xfFormats) {
    const NumberFormat& format = ofIndex(index);  // each parsed once
    // True for a date format whose only date codes are era or Buddhist years: [$-411]ge counts,
    // while [$-411]ge.m.d has a month and a day and does not.
    if (format.date() && !format.elapsed() && !format.clockCodes()) return true;
  }
  return false;
}

}  // namespace cellsift::reading
