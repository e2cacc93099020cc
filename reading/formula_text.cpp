/*
 * Turns the token bytes of a BIFF formula back into its text. The tokens are in postfix order, so
 * Reader keeps a stack of finished text pieces: operands push a piece, while operators and
 * functions pop theirs and push the joined text, with parentheses added where precedence asks for
 * them. Two cursors move together, one over the tokens and one over the data stored after them,
 * which holds array constants and areas. The first token that cannot be read ends the run, and
 * what the stack holds by then is returned with a note. Name and sheet numbers are looked up in
 * the caller's FormulaNames.
 */
#include "reading/formula_text.h"

#include <charconv>
#include <cstring>
#include <iterator>
#include <utility>

#include "interface/complete_reading.h"
#include "reading/text_codec.h"

namespace cellsift::reading {
namespace {

// An entry of the table below, where an entry's place is the function's number: COUNT is 0, IF is
// 1. Numbers without a name therefore keep an entry with a null name, and removing or inserting
// one would shift every function after it.
struct Function {
  const char* name;
  int16_t fixed;  // the count of arguments; -1: the token gives it
};

// The built-in functions by number (tFunc, tFuncVar).
constexpr Function kFunctions[] = {
    {"COUNT", -1},
    {"IF", -1},
    {"ISNA", 1},
    {"ISERROR", 1},
    {"SUM", -1},
    {"AVERAGE", -1},
    {"MIN", -1},
    {"MAX", -1},
    {"ROW", -1},
    {"COLUMN", -1},
    {"NA", 0},
    {"NPV", -1},
    {"STDEV", -1},
    {"DOLLAR", -1},
    {"FIXED", -1},
    {"SIN", 1},
    {"COS", 1},
    {"TAN", 1},
    {"ATAN", 1},
    {"PI", 0},
    {"SQRT", 1},
    {"EXP", 1},
    {"LN", 1},
    {"LOG10", 1},
    {"ABS", 1},
    {"INT", 1},
    {"SIGN", 1},
    {"ROUND", 2},
    {"LOOKUP", -1},
    {"INDEX", -1},
    {"REPT", 2},
    {"MID", 3},
    {"LEN", 1},
    {"VALUE", 1},
    {"TRUE", 0},
    {"FALSE", 0},
    {"AND", -1},
    {"OR", -1},
    {"NOT", 1},
    {"MOD", 2},
    {"DCOUNT", 3},
    {"DSUM", 3},
    {"DAVERAGE", 3},
    {"DMIN", 3},
    {"DMAX", 3},
    {"DSTDEV", 3},
    {"VAR", -1},
    {"DVAR", 3},
    {"TEXT", 2},
    {"LINEST", -1},
    {"TREND", -1},
    {"LOGEST", -1},
    {"GROWTH", -1},
    {"GOTO", -1},
    {"HALT", -1},
    {"RETURN", -1},
    {"PV", -1},
    {"FV", -1},
    {"NPER", -1},
    {"PMT", -1},
    {"RATE", -1},
    {"MIRR", 3},
    {"IRR", -1},
    {"RAND", 0},
    {"MATCH", -1},
    {"DATE", 3},
    {"TIME", 3},
    {"DAY", 1},
    {"MONTH", 1},
    {"YEAR", 1},
    {"WEEKDAY", -1},
    {"HOUR", 1},
    {"MINUTE", 1},
    {"SECOND", 1},
    {"NOW", 0},
    {"AREAS", 1},
    {"ROWS", 1},
    {"COLUMNS", 1},
    {"OFFSET", -1},
    {"ABSREF", 2},
    {"RELREF", 2},
    {"ARGUMENT", -1},
    {"SEARCH", -1},
    {"TRANSPOSE", 1},
    {"ERROR", -1},
    {"STEP", 0},
    {"TYPE", 1},
    {"ECHO", -1},
    {"SET.NAME", -1},
    {"CALLER", 0},
    {"DEREF", 1},
    {"WINDOWS", -1},
    {"SERIES", -1},
    {"DOCUMENTS", -1},
    {"ACTIVE.CELL", 0},
    {"SELECTION", 0},
    {"RESULT", -1},
    {"ATAN2", 2},
    {"ASIN", 1},
    {"ACOS", 1},
    {"CHOOSE", -1},
    {"HLOOKUP", -1},
    {"VLOOKUP", -1},
    {"LINKS", -1},
    {"INPUT", -1},
    {"ISREF", 1},
    {"GET.FORMULA", 1},
    {"GET.NAME", -1},
    {"SET.VALUE", 2},
    {"LOG", -1},
    {"EXEC", -1},
    {"CHAR", 1},
    {"LOWER", 1},
    {"UPPER", 1},
    {"PROPER", 1},
    {"LEFT", -1},
    {"RIGHT", -1},
    {"EXACT", 2},
    {"TRIM", 1},
    {"REPLACE", 4},
    {"SUBSTITUTE", -1},
    {"CODE", 1},
    {"NAMES", -1},
    {"DIRECTORY", -1},
    {"FIND", -1},
    {"CELL", -1},
    {"ISERR", 1},
    {"ISTEXT", 1},
    {"ISNUMBER", 1},
    {"ISBLANK", 1},
    {"T", 1},
    {"N", 1},
    {"FOPEN", -1},
    {"FCLOSE", 1},
    {"FSIZE", 1},
    {"FREADLN", 1},
    {"FREAD", 2},
    {"FWRITELN", 2},
    {"FWRITE", 2},
    {"FPOS", -1},
    {"DATEVALUE", 1},
    {"TIMEVALUE", 1},
    {"SLN", 3},
    {"SYD", 4},
    {"DDB", -1},
    {"GET.DEF", -1},
    {"REFTEXT", -1},
    {"TEXTREF", -1},
    {"INDIRECT", -1},
    {"REGISTER", -1},
    {"CALL", -1},
    {"ADD.BAR", -1},
    {"ADD.MENU", -1},
    {"ADD.COMMAND", -1},
    {"ENABLE.COMMAND", -1},
    {"CHECK.COMMAND", -1},
    {"RENAME.COMMAND", -1},
    {"SHOW.BAR", -1},
    {"DELETE.MENU", -1},
    {"DELETE.COMMAND", -1},
    {"GET.CHART.ITEM", -1},
    {"DIALOG.BOX", 1},
    {"CLEAN", 1},
    {"MDETERM", 1},
    {"MINVERSE", 1},
    {"MMULT", 2},
    {"FILES", -1},
    {"IPMT", -1},
    {"PPMT", -1},
    {"COUNTA", -1},
    {"CANCEL.KEY", -1},
    {"FOR", -1},
    {"WHILE", 1},
    {"BREAK", 0},
    {"NEXT", 0},
    {"INITIATE", 2},
    {"REQUEST", 2},
    {"POKE", 3},
    {"EXECUTE", 2},
    {"TERMINATE", 1},
    {"RESTART", -1},
    {"HELP", -1},
    {"GET.BAR", -1},
    {"PRODUCT", -1},
    {"FACT", 1},
    {"GET.CELL", -1},
    {"GET.WORKSPACE", 1},
    {"GET.WINDOW", -1},
    {"GET.DOCUMENT", -1},
    {"DPRODUCT", 3},
    {"ISNONTEXT", 1},
    {"GET.NOTE", -1},
    {"NOTE", -1},
    {"STDEVP", -1},
    {"VARP", -1},
    {"DSTDEVP", 3},
    {"DVARP", 3},
    {"TRUNC", -1},
    {"ISLOGICAL", 1},
    {"DCOUNTA", 3},
    {"DELETE.BAR", 1},
    {"UNREGISTER", 1},
    {nullptr, -1},
    {nullptr, -1},
    {"USDOLLAR", -1},
    {"FINDB", -1},
    {"SEARCHB", -1},
    {"REPLACEB", 4},
    {"LEFTB", -1},
    {"RIGHTB", -1},
    {"MIDB", 3},
    {"LENB", 1},
    {"ROUNDUP", 2},
    {"ROUNDDOWN", 2},
    {"ASC", 1},
    {"DBCS", 1},
    {"RANK", -1},
    {nullptr, -1},
    {nullptr, -1},
    {"ADDRESS", -1},
    {"DAYS360", -1},
    {"TODAY", 0},
    {"VDB", -1},
    {nullptr, -1},
    {nullptr, -1},
    {"END.IF", 0},
    {"ELSE.IF", -1},
    {"MEDIAN", -1},
    {"SUMPRODUCT", -1},
    {"SINH", 1},
    {"COSH", 1},
    {"TANH", 1},
    {"ASINH", 1},
    {"ACOSH", 1},
    {"ATANH", 1},
    {"DGET", 3},
    {"CREATE.OBJECT", -1},
    {"VOLATILE", -1},
    {"LAST.ERROR", 0},
    {"CUSTOM.UNDO", -1},
    {"CUSTOM.REPEAT", -1},
    {"FORMULA.CONVERT", -1},
    {"GET.LINK.INFO", -1},
    {"TEXT.BOX", -1},
    {"INFO", 1},
    {"GROUP", 0},
    {"GET.OBJECT", -1},
    {"DB", -1},
    {"PAUSE", -1},
    {nullptr, -1},
    {nullptr, -1},
    {"RESUME", -1},
    {"FREQUENCY", 2},
    {"ADD.TOOLBAR", -1},
    {"DELETE.TOOLBAR", 1},
    {nullptr, -1},
    {"RESET.TOOLBAR", 1},
    {"EVALUATE", 1},
    {"GET.TOOLBAR", -1},
    {"GET.TOOL", -1},
    {"SPELLING.CHECK", -1},
    {"ERROR.TYPE", 1},
    {"APP.TITLE", -1},
    {"WINDOW.TITLE", -1},
    {"SAVE.TOOLBAR", -1},
    {"ENABLE.TOOL", 3},
    {"PRESS.TOOL", 3},
    {"REGISTER.ID", -1},
    {"GET.WORKBOOK", -1},
    {"AVEDEV", -1},
    {"BETADIST", -1},
    {"GAMMALN", 1},
    {"BETAINV", -1},
    {"BINOMDIST", 4},
    {"CHIDIST", 2},
    {"CHIINV", 2},
    {"COMBIN", 2},
    {"CONFIDENCE", 3},
    {"CRITBINOM", 3},
    {"EVEN", 1},
    {"EXPONDIST", 3},
    {"FDIST", 3},
    {"FINV", 3},
    {"FISHER", 1},
    {"FISHERINV", 1},
    {"FLOOR", 2},
    {"GAMMADIST", 4},
    {"GAMMAINV", 3},
    {"CEILING", 2},
    {"HYPGEOMDIST", 4},
    {"LOGNORMDIST", 3},
    {"LOGINV", 3},
    {"NEGBINOMDIST", 3},
    {"NORMDIST", 4},
    {"NORMSDIST", 1},
    {"NORMINV", 3},
    {"NORMSINV", 1},
    {"STANDARDIZE", 3},
    {"ODD", 1},
    {"PERMUT", 2},
    {"POISSON", 3},
    {"TDIST", 3},
    {"WEIBULL", 4},
    {"SUMXMY2", 2},
    {"SUMX2MY2", 2},
    {"SUMX2PY2", 2},
    {"CHITEST", 2},
    {"CORREL", 2},
    {"COVAR", 2},
    {"FORECAST", 3},
    {"FTEST", 2},
    {"INTERCEPT", 2},
    {"PEARSON", 2},
    {"RSQ", 2},
    {"STEYX", 2},
    {"SLOPE", 2},
    {"TTEST", 4},
    {"PROB", -1},
    {"DEVSQ", -1},
    {"GEOMEAN", -1},
    {"HARMEAN", -1},
    {"SUMSQ", -1},
    {"KURT", -1},
    {"SKEW", -1},
    {"ZTEST", -1},
    {"LARGE", 2},
    {"SMALL", 2},
    {"QUARTILE", 2},
    {"PERCENTILE", 2},
    {"PERCENTRANK", -1},
    {"MODE", -1},
    {"TRIMMEAN", 2},
    {"TINV", 2},
    {nullptr, -1},
    {"MOVIE.COMMAND", -1},
    {"GET.MOVIE", -1},
    {"CONCATENATE", -1},
    {"POWER", 2},
    {"PIVOT.ADD.DATA", -1},
    {"GET.PIVOT.TABLE", -1},
    {"GET.PIVOT.FIELD", -1},
    {"GET.PIVOT.ITEM", -1},
    {"RADIANS", 1},
    {"DEGREES", 1},
    {"SUBTOTAL", -1},
    {"SUMIF", -1},
    {"COUNTIF", 2},
    {"COUNTBLANK", 1},
    {"SCENARIO.GET", -1},
    {"OPTIONS.LISTS.GET", 1},
    {"ISPMT", 4},
    {"DATEDIF", 3},
    {"DATESTRING", 1},
    {"NUMBERSTRING", 2},
    {"ROMAN", -1},
    {"OPEN.DIALOG", -1},
    {"SAVE.DIALOG", -1},
    {"VIEW.GET", -1},
    {"GETPIVOTDATA", -1},
    {"HYPERLINK", -1},
    {"PHONETIC", 1},
    {"AVERAGEA", -1},
    {"MAXA", -1},
    {"MINA", -1},
    {"STDEVPA", -1},
    {"VARPA", -1},
    {"STDEVA", -1},
    {"VARA", -1},
    {"BAHTTEXT", 1},
    {"THAIDAYOFWEEK", 1},
    {"THAIDIGIT", 1},
    {"THAIMONTHOFYEAR", 1},
    {"THAINUMSOUND", 1},
    {"THAINUMSTRING", 1},
    {"THAISTRINGLENGTH", 1},
    {"ISTHAIDIGIT", 1},
    {"ROUNDBAHTDOWN", 1},
    {"ROUNDBAHTUP", 1},
    {"THAIYEAR", 1},
    {"RTD", -1},
};

// Operator precedence, from loosest to tightest; an operand is parenthesised
// where the operator around it binds tighter than its own.
enum Precedence : int {
  kCompare = 1,
  kConcat,
  kAdd,
  kMultiply,
  kPower,
  // Percent and the signs bind tighter than the power operator, so a negated 2 raised to 2 reads
  // -2^2, while the negation of 2^2 has to be written -(2^2).
  kPercent,
  kPrefix,
  kUnion,
  kIntersect,
  kRange,
  // Above every operator, so a piece with this precedence is never put in parentheses: constants,
  // references, calls and text that already has its own parentheses.
  kAtom,
};

// A finished piece of the formula: its text, spaces included, and the precedence of its outermost
// operator, which decides whether the next operator around it must add parentheses.
struct Operand {
  std::string text;
  int precedence;
};

// An operator's symbol and how tightly it binds. The table below is indexed by token less 0x03, so
// its 15 entries must stay in token order.
struct Binary {
  const char* symbol;
  int precedence;
};

// Tokens 0x03-0x11: the binary operators.
constexpr Binary kBinary[] = {
    {"+", kAdd},     {"-", kAdd},      {"*", kMultiply},  {"/", kMultiply}, {"^", kPower},
    {"&", kConcat},  {"<", kCompare},  {"<=", kCompare},  {"=", kCompare},  {">=", kCompare},
    {">", kCompare}, {"<>", kCompare}, {" ", kIntersect}, {",", kUnion},    {":", kRange},
};

// The letters of a zero-based column, last letter first. There is no digit for zero, hence the c -
// 1 in both steps: column 27 gives c = 28, 27 % 26 = 1 for B, then c = 27 / 26 = 1 for A, so "AB";
// column 255 gives "IV".
std::string columnName(uint32_t col) {
  std::string out;
  for (uint32_t c = col + 1; c > 0; c = (c - 1) / 26)
    out.insert(out.begin(), static_cast<char>('A' + (c - 1) % 26));
  return out;
}

// A number as the formula shows it: its shortest form that reads back the same,
// in digits where that is no longer than 16 characters, else with an exponent
// ("1E+200").
std::string numberText(double value) {
  // Large enough for any finite double in plain digits: the greatest has 309 of them, and the
  // smallest take a little over 320 characters with their leading zeros.
  char buffer[400];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string out(buffer, result.ptr);
  // 1e15 has 16 characters and stays in digits; 1e16 has 17 and becomes 1E+16. The length counts
  // the point and leading zeros too, so 0.3333333333333333, at 18 characters, becomes
  // 3.333333333333333E-1.
  if (result.ec == std::errc() && out.size() <= 16) return out;
  result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  out.assign(buffer, result.ptr);
  // to_chars writes a sign and at least two exponent digits, so the digits start two places after
  // the e. The loop below strips zeros but leaves the last digit: e-05 becomes E-5.
  const size_t e = out.find('e');
  if (e != std::string::npos) {
    out[e] = 'E';
    // The exponent without its leading zeros, as the spreadsheet writes it.
    size_t digits = e + 2;
    while (digits + 1 < out.size() && out[digits] == '0') out.erase(digits, 1);
  }
  return out;
}

// Does not check bounds: the caller must know that both at and at + 1 lie within the bytes.
size_t le16(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<size_t>(bytes[at]) | (static_cast<size_t>(bytes[at + 1]) << 8);
}

// A text constant as a formula writes it, with each quotation mark inside it doubled: a"b becomes
// "a""b".
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

// Reads one formula once: the cursors, the stack and the pending spaces are used up by run(). It
// holds views of the tokens and the extra data and a reference to the names, so the caller's
// objects must outlive it.
class Reader {
 public:
  Reader(std::span<const uint8_t> tokens, std::span<const uint8_t> extra, const FormulaNames& names,
         uint32_t row, uint32_t col, bool relative)
      : t_(tokens),
        extra_(extra),
        names_(names),
        row_(row),
        col_(col),
        relative_(relative),
        v_(names.biffVersion) {}

  Decompiled run();

 private:
  // The tokens, and the data that follows them in the record, which only constantArray() and the
  // reference subexpressions with areas use.
  std::span<const uint8_t> t_, extra_;
  const FormulaNames& names_;
  // The cell that holds the formula, zero-based; references stored as distances are counted from
  // it.
  uint32_t row_, col_;
  // Set when the relative parts of 3D references are distances from the cell too, as in a shared
  // formula.
  bool relative_;
  int v_;
  // The next unread token byte. token() moves it past the identifier first, so the offsets given
  // to has(), u8() and u16() count from the byte after the identifier.
  size_t at_ = 0;
  // The next unread byte of the extra data. Its pieces carry no link to their tokens and are
  // matched by order alone, so each token that owns a piece must move this past it.
  size_t extraAt_ = 0;
  // The pieces not yet taken by an operator or function, leftmost at the bottom. A whole formula
  // leaves exactly one.
  std::vector<Operand> stack_;
  // Spaces and line ends read from attribute tokens and waiting for the token that they belong to:
  // before the next piece or operator, before an opening parenthesis, and before a closing one.
  std::string spaceBefore_, spaceOpen_, spaceClose_;
  // Why the last token failed; run() adds the token's position to it.
  std::string fault_;

  // Must be asked before u8() or u16(), which read without checking.
  bool has(size_t n) const { return at_ + n <= t_.size(); }
  uint8_t u8(size_t o) const { return t_[at_ + o]; }
  uint16_t u16(size_t o) const { return static_cast<uint16_t>(t_[at_ + o] | (t_[at_ + o + 1] << 8)); }
  // Returns false, so that a method can note the reason and give up in one statement.
  bool fail(std::string why) {
    fault_ = std::move(why);
    return false;
  }
  // Empties the store as it reads it, so a run of spaces is written only once.
  std::string takeSpace(std::string& space) { return std::exchange(space, std::string()); }
  // For pieces that begin with their own text. Binary operators and percent add to the stack
  // directly instead, since their space belongs before the symbol and not before the left operand.
  void push(std::string text, int precedence = kAtom) {
    stack_.push_back({takeSpace(spaceBefore_) + std::move(text), precedence});
  }
  // Takes the top n pieces in the order in which they were pushed, so out[0] is the leftmost
  // operand or first argument. With too few it returns false and leaves the stack alone; n of 0
  // succeeds with an empty list, as for PI().
  bool pop(size_t n, std::vector<Operand>& out) {
    if (stack_.size() < n) return false;
    out.assign(std::make_move_iterator(stack_.end() - static_cast<ptrdiff_t>(n)),
               std::make_move_iterator(stack_.end()));
    stack_.resize(stack_.size() - n);
    return true;
  }
  static std::string wrapped(const Operand& operand, bool wrap) {
    return wrap ? "(" + operand.text + ")" : operand.text;
  }
  std::string text(std::string_view bytes, bool twoByte) const;
  bool readText(size_t& offset, std::span<const uint8_t> from, std::string& out, bool longCount);
  std::string ref(uint32_t rowField, uint32_t colField, bool rowRelative, bool colRelative,
                  bool offsets) const;
  bool reference(uint8_t base);
  bool function(uint8_t base);
  bool attribute();
  bool constantArray();
  bool sheetsOf(int index, std::string& prefix) const;
  bool oldSheetsOf(int16_t index, uint16_t first, uint16_t last, std::string& prefix) const;
  bool nameOf(uint8_t base, std::string& out);
  bool token();
};

std::string Reader::text(std::string_view bytes, bool twoByte) const {
  // Two-byte text is UTF-16LE. One-byte text is Latin-1 in BIFF8, while before it the meaning of
  // the bytes depends on the code page, which names_.decode applies; without a decoder they are
  // taken as Latin-1.
  if (twoByte) return utf8FromUtf16le(bytes);
  if (v_ >= 8 || !names_.decode) return utf8FromLatin1(bytes);
  return names_.decode(bytes);
}

// A text at `offset` of `from`: BIFF8's count (one byte, or two with
// `longCount`), option byte and characters; before BIFF8 a one-byte count (two
// with `longCount`) and the code page's bytes.
bool Reader::readText(size_t& offset, std::span<const uint8_t> from, std::string& out, bool longCount) {
  const size_t countWidth = longCount ? 2 : 1;
  // On failure the offset may already have moved past the count or option byte. The callers give
  // up the formula then, so it is not put back.
  if (offset + countWidth > from.size()) return false;
  const size_t count = longCount ? le16(from, offset) : from[offset];
  offset += countWidth;
  bool twoByte = false;
  if (v_ >= 8) {
    if (offset >= from.size()) return false;
    const uint8_t options = from[offset++];
    if ((options & 0xFE) != 0) return false;  // rich or phonetic runs: none in a formula's text
    twoByte = (options & 1) != 0;
  }
  // The count is of characters: 3 characters of two-byte text take 6 bytes.
  const size_t bytes = count * (twoByte ? 2 : 1);
  if (offset + bytes > from.size()) return false;
  out = text(std::string_view(reinterpret_cast<const char*>(from.data() + offset), bytes), twoByte);
  offset += bytes;
  return true;
}

std::string Reader::ref(uint32_t rowField, uint32_t colField, bool rowRelative, bool colRelative,
                        bool offsets) const {
  // Row sums wrap at the sheet's height, 65536 rows in BIFF8 and 16384 before it, which is how a
  // distance upwards is kept: from row 5, a field of 0xFFFE gives 5 + 65534 = 65539, masked to 3.
  const uint32_t rowMask = v_ >= 8 ? 0xFFFF : 0x3FFF;
  uint32_t row = rowField;
  uint32_t col = colField;
  // Only the relative part is a distance. An absolute row or column holds its place even in a
  // reference stored as distances, so each is decided by its own flag.
  if (offsets && rowRelative) row = (row_ + rowField) & rowMask;
  // The column distance is a signed byte and the sum wraps at 256 columns: from column 2 a field
  // of 0xFF gives column 1, and from column 0 it gives 255.
  if (offsets && colRelative)
    col = (col_ + static_cast<uint32_t>(static_cast<int8_t>(colField & 0xFF))) & 0xFF;
  return cellName(row, col, !rowRelative, !colRelative);
}

bool Reader::sheetsOf(int index, std::string& prefix) const {
  // The index leads to a span of sheets, and the span to the book whose sheet list its first and
  // last places count in. Each step is checked, because the numbers come straight from the file.
  if (index < 0 || static_cast<size_t>(index) >= names_.externSheets.size()) return false;
  const FormulaNames::SheetSpan& span = names_.externSheets[static_cast<size_t>(index)];
  if (span.book < 0 || static_cast<size_t>(span.book) >= names_.books.size()) return false;
  const FormulaNames::Book& book = names_.books[static_cast<size_t>(span.book)];
  const std::vector<std::string>& sheets = book.self ? names_.sheets : book.sheets;
  // A deleted sheet. The caller adds the exclamation mark, so A1 on it reads #REF!A1.
  if (span.first == 0xFFFF || span.first == -1) {
    prefix = "#REF";
    return true;
  }
  // Other negative places, and spans that run backwards or past the book's list, name no sheets
  // and are refused.
  if (span.first < 0 || span.last < span.first || static_cast<size_t>(span.last) >= sheets.size())
    return false;
  std::string name = sheets[static_cast<size_t>(span.first)];
  if (span.last != span.first) name += ":" + sheets[static_cast<size_t>(span.last)];
  if (!book.self) {
    // The brackets go around the file name alone and the folder stays before them: for path
    // C:\data\b.xls and sheet Jan the result is 'C:\data\[b.xls]Jan'. It is always quoted, with
    // apostrophes inside doubled.
    const size_t slash = book.path.find_last_of("\\/");
    const std::string folder = slash == std::string::npos ? "" : book.path.substr(0, slash + 1);
    const std::string file = slash == std::string::npos ? book.path : book.path.substr(slash + 1);
    name = folder + "[" + file + "]" + name;
    std::string escaped = "'";
    for (const char c : name) {
      escaped += c;
      if (c == '\'') escaped += '\'';
    }
    prefix = escaped + "'";
    return true;
  }
  prefix = sheetPrefix(name);
  return true;
}

bool Reader::oldSheetsOf(int16_t index, uint16_t first, uint16_t last, std::string& prefix) const {
  // Before BIFF8 the reference itself carries the places of the first and last sheet, which hold
  // for a negative index; a positive one counts from 1 in the list of external sheets.
  if (index < 0) {  // this workbook's sheets, by their places
    if (first == 0xFFFF) {
      prefix = "#REF";
      return true;
    }
    if (last < first || last >= names_.sheets.size()) return false;
    std::string name = names_.sheets[first];
    if (last != first) name += ":" + names_.sheets[last];
    prefix = sheetPrefix(name);
    return true;
  }
  if (index == 0 || static_cast<size_t>(index) > names_.oldExternSheets.size()) return false;
  const std::string& name = names_.oldExternSheets[static_cast<size_t>(index) - 1].text;
  // An empty entry gives no sheet to show, so the reference is refused rather than written with a
  // bare exclamation mark.
  if (name.empty()) return false;
  prefix = sheetPrefix(name);
  return true;
}

// Reads a cell or area reference in any of its forms. The kinds are first reduced to four, 0x24
// cell, 0x25 area, 0x2A and 0x2B their deleted forms, so that one piece of code handles each
// layout; whether the fields are distances must be settled before that, as the reduction loses it.
bool Reader::reference(uint8_t base) {
  const bool biff8 = v_ >= 8;
  std::string prefix;
  size_t at = 0;
  const bool threeD = base >= 0x3A;
  // Places relative to the cell: tRefN and tAreaN, and a shared formula's 3D references.
  const bool offsets = base == 0x2C || base == 0x2D || (threeD && relative_);
  if (threeD) {
    if (biff8) {
      if (!has(2)) return fail("a 3D reference cut short");
      if (!sheetsOf(u16(0), prefix)) return fail("a 3D reference to an external sheet that the table lacks");
      // The sheet part's length. The cell fields start after it, and at_ itself moves only at the
      // end, so all offsets here count from the same byte.
      at = 2;
    } else if (v_ >= 5) {
      if (!has(14)) return fail("a 3D reference cut short");
      if (!oldSheetsOf(static_cast<int16_t>(u16(0)), u16(10), u16(12), prefix))
        return fail("a 3D reference to a sheet of another workbook");
      at = 14;
    } else {
      return fail("a 3D reference in a BIFF2-4 formula");
    }
    prefix += "!";
    base = static_cast<uint8_t>(base - 0x3A + 0x24);  // its 2D kind: 0x24 ref, 0x25 area, 0x2A, 0x2B errors
    if (base == 0x26) base = 0x2A;
    if (base == 0x27) base = 0x2B;
  }
  if (base == 0x2C || base == 0x2D) base = static_cast<uint8_t>(base - 0x08);  // their plain kinds' layouts
  const bool area = base == 0x25 || base == 0x2B;
  // Deleted references take as many bytes as live ones, although their fields are not shown, so
  // the size follows the area flag alone.
  const size_t size = biff8 ? (area ? 8 : 4) : (area ? 6 : 3);
  if (!has(at + size)) return fail("a reference cut short");
  std::string out;
  if (base == 0x2A || base == 0x2B) {
    out = "#REF!";
  } else if (biff8) {
    if (area) {
      const uint32_t r1 = u16(at), r2 = u16(at + 2), c1 = u16(at + 4), c2 = u16(at + 6);
      // BIFF8 keeps the flags of the row and the column in the top two bits of the column word:
      // row 4 with column word 0xC002 is C5, and with 0x4002, where the row is absolute, C$5.
      const bool r1Rel = (c1 & 0x8000) != 0, c1Rel = (c1 & 0x4000) != 0;
      const bool r2Rel = (c2 & 0x8000) != 0, c2Rel = (c2 & 0x4000) != 0;
      // An area over every row is written as whole columns: column words of 0xC001 give B:B. Where
      // the fields are distances, 0 and 0xFFFF mean this row and the one above, so the test is
      // left out.
      if (!offsets && r1 == 0 && r2 == 0xFFFF) {
        out =
            (c1Rel ? "" : "$") + columnName(c1 & 0x3FFF) + ":" + (c2Rel ? "" : "$") + columnName(c2 & 0x3FFF);
      } else if (!offsets && (c1 & 0x3FFF) == 0 && (c2 & 0x3FFF) == 0xFF) {
        // An area over all 256 columns is written as whole rows: rows 2 to 4 with relative flags
        // give 3:5.
        out = (r1Rel ? "" : "$") + std::to_string(r1 + 1) + ":" + (r2Rel ? "" : "$") + std::to_string(r2 + 1);
      } else {
        out = ref(r1, c1 & 0x3FFF, r1Rel, c1Rel, offsets) + ":" + ref(r2, c2 & 0x3FFF, r2Rel, c2Rel, offsets);
      }
    } else {
      const uint32_t r = u16(at), c = u16(at + 2);
      out = ref(r, c & 0x3FFF, (c & 0x8000) != 0, (c & 0x4000) != 0, offsets);
    }
  } else {
    // Before BIFF8 the flags sit in the top two bits of the row word, which leaves 14 bits for the
    // row, and the column is a single byte: 0xC004 and 2 give C5.
    auto one = [&](uint32_t r, uint32_t c) {
      const bool rowRel = (r & 0x8000) != 0, colRel = (r & 0x4000) != 0;
      uint32_t rowField = r & 0x3FFF;
      return ref(rowField, c, rowRel, colRel, offsets);
    };
    if (area) {
      const uint32_t r1 = u16(at), r2 = u16(at + 2), c1 = u8(at + 4), c2 = u8(at + 5);
      // The same two short forms as in BIFF8, but the last row is 0x3FFF here.
      if (!offsets && (r1 & 0x3FFF) == 0 && (r2 & 0x3FFF) == 0x3FFF) {
        out = ((r1 & 0x4000) ? "" : "$") + columnName(c1) + ":" + ((r2 & 0x4000) ? "" : "$") + columnName(c2);
      } else if (!offsets && c1 == 0 && c2 == 0xFF) {
        out = ((r1 & 0x8000) ? "" : "$") + std::to_string((r1 & 0x3FFF) + 1) + ":" +
              ((r2 & 0x8000) ? "" : "$") + std::to_string((r2 & 0x3FFF) + 1);
      } else {
        out = one(r1, c1) + ":" + one(r2, c2);
      }
    } else {
      out = one(u16(at), u8(at + 2));
    }
  }
  // Moved only now, since the reads above are relative to at_.
  at_ += at + size;
  push(prefix + out, area ? kAtom : kAtom);
  return true;
}

// Gives a name's text without pushing it, and moves past the token's bytes only on success. Name
// numbers count from 1 in each list, so 0 is refused and 1 is the first entry.
bool Reader::nameOf(uint8_t base, std::string& out) {
  if (base == 0x23) {  // a name of this workbook
    if (v_ < 5) return fail("a defined name in a BIFF2-4 formula");
    // Only the leading index is used; the rest of the token's bytes are skipped, 4 in all for
    // BIFF8 and 14 before it.
    const size_t size = v_ >= 8 ? 4 : 14;
    if (!has(size)) return fail("a name cut short");
    const uint16_t index = u16(0);
    if (index == 0 || index > names_.definedNames.size())
      return fail("a name that the workbook does not define");
    out = names_.definedNames[index - 1u];
    at_ += size;
    return true;
  }
  // 0x39: a name of another book, or an add-in function
  if (v_ >= 8) {
    if (!has(6)) return fail("an external name cut short");
    const uint16_t sheet = u16(0), index = u16(2);
    if (sheet >= names_.externSheets.size()) return fail("an external name of a book that the table lacks");
    const int bookIndex = names_.externSheets[sheet].book;
    if (bookIndex < 0 || static_cast<size_t>(bookIndex) >= names_.books.size())
      return fail("an external name of a book that the table lacks");
    // The same token also serves names of this workbook, when the book that the sheet entry leads
    // to is marked as its own.
    const FormulaNames::Book& book = names_.books[static_cast<size_t>(bookIndex)];
    if (book.self) {
      if (index == 0 || index > names_.definedNames.size())
        return fail("a name that the workbook does not define");
      out = names_.definedNames[index - 1u];
    } else {
      if (index == 0 || index > book.names.size())
        return fail("an external name that its book does not list");
      out = book.names[index - 1u];
      // An add-in's function is written bare, as function() uses it as the name of a call. A name
      // of another workbook is shown after its file name without the folder: b.xls!Rate.
      if (!book.addIn) {
        std::string prefix;
        const size_t slash = book.path.find_last_of("\\/");
        out = (slash == std::string::npos ? book.path : book.path.substr(slash + 1)) + "!" + out;
      }
    }
    at_ += 6;
    return true;
  }
  if (v_ < 5) return fail("an external name in a BIFF2-4 formula");
  if (!has(24)) return fail("an external name cut short");
  const auto sheet = static_cast<int16_t>(u16(0));
  const uint16_t index = u16(10);
  // The index of the name lies ten bytes in; a sheet number of 0 or less means this workbook's
  // names, and a positive one counts from 1 in the external sheets.
  if (sheet <= 0) {
    if (index == 0 || index > names_.definedNames.size())
      return fail("a name that the workbook does not define");
    out = names_.definedNames[index - 1u];
  } else {
    if (static_cast<size_t>(sheet) > names_.oldExternSheets.size())
      return fail("an external name of a sheet that the table lacks");
    const auto& list = names_.oldExternSheets[static_cast<size_t>(sheet) - 1].names;
    if (index == 0 || index > list.size()) return fail("an external name that its book does not list");
    out = list[index - 1u];
  }
  at_ += 24;
  return true;
}

// Writes a call from the arguments on the stack. Token 0x22 brings its own count of arguments;
// 0x21 does not, so the count comes from the function table.
bool Reader::function(uint8_t base) {
  const bool var = base == 0x22;
  const bool wide = v_ >= 4;
  size_t size = var ? (wide ? 3 : 2) : (wide ? 2 : 1);
  if (!has(size)) return fail("a function cut short");
  uint32_t index = 0;
  size_t count = 0;
  if (var) {
    // The top bits of the count and of the number are flags, not part of either, and must be
    // masked off before use.
    count = u8(0) & 0x7F;
    index = wide ? u16(1) & 0x7FFF : u8(1);
  } else {
    index = wide ? u16(0) : u8(0);
  }
  int fixed = -1;
  const char* name = functionName(index, &fixed);
  // Number 255 stands for a function outside the table. Its name was pushed as the first argument,
  // so a count of 3 over MyFn, 1, 2 gives MyFn(1,2).
  const bool addIn = var && index == 255;
  if (!addIn && name == nullptr)
    return fail("function number " + std::to_string(index) + ", which has no name");
  if (!var) {
    // A function whose count varies cannot be read from this token, since there is no telling how
    // many pieces belong to it.
    if (fixed < 0) return fail("function " + std::string(name) + " with no count of its arguments");
    count = static_cast<size_t>(fixed);
  }
  std::vector<Operand> args;
  if (!pop(count, args)) return fail("a function with fewer arguments than it takes");
  at_ += size;
  std::string call;
  size_t first = 0;
  if (addIn) {
    if (args.empty()) return fail("an add-in function without its name");
    call = args[0].text;
    first = 1;
  } else {
    call = name;
  }
  // The prefix marks functions newer than the file format and is not part of the name that a user
  // types.
  if (call.starts_with("_xlfn.")) call.erase(0, 6);
  call += "(";
  for (size_t i = first; i < args.size(); ++i) {
    if (i > first) call += ",";
    call += args[i].text;
  }
  call += takeSpace(spaceClose_) + ")";
  // A call has no place for space before its parenthesis; left in store, the run would appear at
  // some later parenthesis.
  spaceOpen_.clear();
  push(std::move(call));
  return true;
}

// Attribute tokens mostly steer calculation. Only spacing and the one-argument SUM show in the
// text, yet each must be skipped by its exact length, or the tokens after it are misread.
bool Reader::attribute() {
  const bool wide = v_ >= 3;
  const size_t size = wide ? 3 : 2;
  if (!has(size)) return fail("an attribute cut short");
  const uint8_t kind = u8(0);
  const uint16_t data = wide ? u16(1) : u8(1);
  at_ += size;
  if ((kind & 0x40) != 0) {  // spaces or line ends before what follows
    // The low byte says where the run goes and whether it is of line ends (odd) or spaces (even),
    // the high byte how long it is: 0x0304 is three spaces before a closing parenthesis.
    const auto where = static_cast<uint8_t>(data & 0xFF);
    const auto count = static_cast<size_t>(data >> 8);
    const std::string run(count, (where & 1) != 0 ? '\n' : ' ');
    if (where <= 1)
      spaceBefore_ += run;
    else if (where <= 3)
      spaceOpen_ += run;
    else if (where <= 5)
      spaceClose_ += run;
    return true;
  }
  if ((kind & 0x04) != 0) {  // CHOOSE: its jump table follows
    // One entry more than there are choices: with 3 choices the table has 4 entries, 8 bytes where
    // they are two bytes wide.
    const size_t table = (static_cast<size_t>(data) + 1) * (wide ? 2 : 1);
    if (!has(table)) return fail("a CHOOSE jump table cut short");
    at_ += table;
    return true;
  }
  if ((kind & 0x10) != 0) {  // SUM of one argument
    // This SUM has no function token of its own, so the call is written here.
    std::vector<Operand> args;
    if (!pop(1, args)) return fail("SUM without its argument");
    push("SUM(" + args[0].text + takeSpace(spaceClose_) + ")");
    return true;
  }
  return true;  // volatile, IF's and CHOOSE's jumps, an assignment: nothing shown
}

// Writes an array constant from the extra data, row by row, with commas between columns and
// semicolons between rows. In BIFF8 the bytes 02 01 00 announce 3 columns and 2 rows, as in
// {1,2,3;4,5,6}.
bool Reader::constantArray() {
  const bool biff8 = v_ >= 8;
  if (extraAt_ + 3 > extra_.size()) return fail("a constant array without its values");
  // BIFF8 keeps the count of columns and of rows less one; before it, the
  // counts themselves (0 columns: 256).
  size_t at = extraAt_;
  size_t cols = extra_[at] + (biff8 ? 1u : 0u);
  size_t rows = le16(extra_, at + 1) + (biff8 ? 1u : 0u);
  if (!biff8 && cols == 0) cols = 256;
  at += 3;
  std::string out = "{";
  for (size_t r = 0; r < rows; ++r) {
    if (r > 0) out += ";";
    for (size_t c = 0; c < cols; ++c) {
      if (c > 0) out += ",";
      // Every value takes at least its kind byte, so this check also ends the loops early when the
      // stated size is larger than the data.
      if (at >= extra_.size()) return fail("a constant array cut short");
      const uint8_t kind = extra_[at++];
      switch (kind) {
        case 0x00:
          // An empty value adds nothing between its commas but still takes eight bytes.
          if (at + 8 > extra_.size()) return fail("a constant array cut short");
          at += 8;
          break;
        case 0x01: {
          if (at + 8 > extra_.size()) return fail("a constant array cut short");
          double value = 0;
          // Copied because the bytes need not be aligned for a double.
          std::memcpy(&value, extra_.data() + at, 8);
          out += numberText(value);
          at += 8;
          break;
        }
        case 0x02: {
          std::string s;
          if (!readText(at, extra_, s, biff8)) return fail("a constant array's text cut short");
          out += quoted(s);
          break;
        }
        case 0x04:
        case 0x10: {
          if (at + 8 > extra_.size()) return fail("a constant array cut short");
          // A truth value or an error fills only the first of its eight bytes.
          const uint8_t value = extra_[at];
          if (kind == 0x04) {
            out += value != 0 ? "TRUE" : "FALSE";
          } else {
            const char* error = errorText(value);
            if (error == nullptr) return fail("a constant array's unknown error");
            out += error;
          }
          at += 8;
          break;
        }
        default:
          return fail("a constant array's value of unknown kind " + std::to_string(kind));
      }
    }
  }
  // Kept in a local until the whole array has been read; the next token with extra data starts
  // here.
  extraAt_ = at;
  push(out + "}");
  return true;
}

// Reads one token and applies it to the stack. run() makes sure that the identifier byte is there;
// every byte after it is checked here or in the method called.
bool Reader::token() {
  const uint8_t id = u8(0);
  ++at_;
  if (id >= 0x03 && id <= 0x11) {
    std::vector<Operand> args;
    if (!pop(2, args)) return fail("an operator with fewer operands than it takes");
    const Binary& op = kBinary[id - 0x03];
    // The left side needs parentheses only when it binds looser, the right side also when it binds
    // equally, as operators group from the left: 1-2 less 3 is 1-2-3, but 1 less 2-3 is 1-(2-3).
    // Ranges are exempt on the right.
    const bool leftWrap = args[0].precedence < op.precedence;
    const bool rightWrap = args[1].precedence <= op.precedence && op.precedence != kRange;
    stack_.push_back(
        {wrapped(args[0], leftWrap) + takeSpace(spaceBefore_) + op.symbol + wrapped(args[1], rightWrap),
         op.precedence});
    return true;
  }
  switch (id) {
    case 0x01:
    // These stand for a formula kept elsewhere, so there is no text to build from them here.
    case 0x02:
      return fail(id == 0x01 ? "a shared or array formula's own token" : "a data table's own token");
    case 0x12:
    case 0x13: {
      std::vector<Operand> args;
      if (!pop(1, args)) return fail("a sign without its operand");
      stack_.push_back({takeSpace(spaceBefore_) + (id == 0x12 ? "+" : "-") +
                            wrapped(args[0], args[0].precedence < kPrefix),
                        kPrefix});
      return true;
    }
    case 0x14: {
      std::vector<Operand> args;
      if (!pop(1, args)) return fail("a percent sign without its operand");
      stack_.push_back(
          {wrapped(args[0], args[0].precedence < kPercent) + takeSpace(spaceBefore_) + "%", kPercent});
      return true;
    }
    case 0x15: {
      std::vector<Operand> args;
      if (!pop(1, args)) return fail("parentheses around nothing");
      // The result counts as an atom, so parentheses that the formula holds itself are not doubled
      // by the operator around them.
      stack_.push_back({takeSpace(spaceBefore_) + takeSpace(spaceOpen_) + "(" + args[0].text +
                            takeSpace(spaceClose_) + ")",
                        kAtom});
      return true;
    }
    case 0x16:
      // An argument left out. It needs an empty piece of its own, or the call would come up one
      // argument short: IF(A1,,2).
      push("");
      return true;
    case 0x17: {
      std::string s;
      // readText() moves at_ itself, so nothing is added here.
      if (!readText(at_, t_, s, false)) return fail("a text cut short");
      push(quoted(s));
      return true;
    }
    case 0x19:
      return attribute();
    case 0x1C: {
      if (!has(1)) return fail("an error cut short");
      const char* error = errorText(u8(0));
      if (error == nullptr) return fail("error code " + std::to_string(u8(0)) + ", which names no error");
      ++at_;
      push(error);
      return true;
    }
    case 0x1D:
      if (!has(1)) return fail("a truth value cut short");
      push(u8(0) != 0 ? "TRUE" : "FALSE");
      ++at_;
      return true;
    case 0x1E:
      if (!has(2)) return fail("a whole number cut short");
      // An unsigned value from 0 to 65535; a minus before it comes from its own token.
      push(std::to_string(u16(0)));
      at_ += 2;
      return true;
    case 0x1F: {
      if (!has(8)) return fail("a number cut short");
      double value = 0;
      std::memcpy(&value, t_.data() + at_, 8);
      push(numberText(value));
      at_ += 8;
      return true;
    }
    default:
      break;
  }
  if (id < 0x20 || id >= 0x80) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", id);
    return fail(std::string("token ") + hex + ", which is not read");
  }
  // The operand tokens come in three groups, from 0x20, 0x40 and 0x60, that differ in the class of
  // value wanted and not in layout or text, so they are folded into the first: 0x44 and 0x64 both
  // become 0x24.
  const auto base = static_cast<uint8_t>(0x20 | (id & 0x1F));
  switch (base) {
    case 0x20: {  // a constant array: its values follow the tokens
      const size_t size = v_ >= 7 ? 7 : 6;
      if (!has(size)) return fail("a constant array cut short");
      // The token's own bytes carry nothing that is shown.
      at_ += size;
      return constantArray();
    }
    case 0x21:
    case 0x22:
      return function(base);
    case 0x23:
    case 0x39: {
      std::string name;
      if (!nameOf(base, name)) return false;
      push(name);
      return true;
    }
    case 0x24:
    case 0x25:
    case 0x2A:
    case 0x2B:
    case 0x2C:
    case 0x2D:
    case 0x3A:
    case 0x3B:
    case 0x3C:
    case 0x3D:
      return reference(base);
    case 0x26:
    case 0x27:
    case 0x28:
    case 0x29:
    case 0x2E:
    case 0x2F: {  // a reference's subexpression: its tokens follow, and are read as they stand
      if (v_ < 5) return fail("a reference subexpression in a BIFF2-4 formula");
      // Pushes nothing: the tokens inside the subexpression are read by the main loop and leave
      // the piece themselves. Only the header is skipped, 2 bytes for these two kinds and 6 for
      // the others.
      const bool func = base == 0x29 || base == 0x2F;
      const size_t size = func ? 2 : 6;
      if (!has(size)) return fail("a reference subexpression cut short");
      at_ += size;
      if (base == 0x26 || base == 0x2E) {  // its areas, among the data after the tokens
        const size_t width = v_ >= 8 ? 8 : 6;
        if (extraAt_ + 2 > extra_.size()) return fail("a reference subexpression without its areas");
        // The stored areas repeat what the tokens say, so they are passed over; left in place,
        // they would be read as the values of the next constant array.
        const size_t count = le16(extra_, extraAt_);
        if (extraAt_ + 2 + count * width > extra_.size())
          return fail("a reference subexpression's areas cut short");
        extraAt_ += 2 + count * width;
      }
      return true;
    }
    default: {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", id);
      return fail(std::string("token ") + hex + ", which is not read");
    }
  }
}

// Every token takes at least its identifier byte, so the loop ends. The result is whole only when
// all tokens were read and one piece remains.
Decompiled Reader::run() {
  while (at_ < t_.size()) {
    const size_t start = at_;
    if (!token()) {
      Decompiled out;
      out.whole = false;
      // The unfinished pieces are joined with spaces from the bottom up, so the reader sees what
      // was understood; whole stays false to tell this from a formula.
      for (const Operand& operand : stack_) {
        if (!out.text.empty()) out.text += " ";
        out.text += operand.text;
      }
      // The position of the token's identifier, not of the byte where reading stopped.
      out.note = fault_ + " (at byte " + std::to_string(start) + ")";
      return out;
    }
  }
  if (stack_.size() != 1) {
    Decompiled out;
    out.whole = false;
    for (const Operand& operand : stack_) {
      if (!out.text.empty()) out.text += " ";
      out.text += operand.text;
    }
    out.note = stack_.empty() ? "no expression" : "more than one expression left";
    return out;
  }
  return {stack_[0].text, true, {}};
}

}  // namespace

// The row and column, zero-based, matter only for references stored as distances; `relative`
// extends that reading to 3D references.
Decompiled decompileFormula(std::span<const uint8_t> tokens, std::span<const uint8_t> extra,
                            const FormulaNames& names, uint32_t row, uint32_t col, bool relative) {
  return Reader(tokens, extra, names, row, col, relative).run();
}

// Takes zero-based places and writes a dollar sign before each absolute part: row 4, column 2 with
// only the column absolute is $C5.
std::string cellName(uint32_t row, uint32_t col, bool rowAbsolute, bool colAbsolute) {
  std::string name;
  if (colAbsolute) name += '$';
  name += columnName(col);
  if (rowAbsolute) name += '$';
  name += std::to_string(row + 1);
  return name;
}

namespace {

// One to three letters followed by digits alone, such as Q1 or AB12; a sheet named so must be
// quoted or it would read as a cell. Tax has no digits and ABCD1 has a fourth letter, so neither
// counts.
bool looksLikeCell(std::string_view name) {
  size_t i = 0;
  while (i < name.size() && i < 3 &&
         ((name[i] >= 'A' && name[i] <= 'Z') || (name[i] >= 'a' && name[i] <= 'z')))
    ++i;
  if (i == 0 || i == name.size()) return false;
  for (size_t j = i; j < name.size(); ++j)
    if (name[j] < '0' || name[j] > '9') return false;
  return true;
}

// Wider than the notation itself: any name of R, C and digits that starts with a letter counts,
// CCR as well as R1C1. A wrong match costs only a pair of quotes.
bool looksLikeR1C1(std::string_view name) {
  if (name.empty() || (name[0] != 'R' && name[0] != 'r' && name[0] != 'C' && name[0] != 'c')) return false;
  for (const char c : name)
    if (!(c == 'R' || c == 'r' || c == 'C' || c == 'c' || (c >= '0' && c <= '9'))) return false;
  return true;
}

}  // namespace

// Gives the sheet part of a reference without the exclamation mark, quoted where it could be
// misread: Jan stays as it is, while 2024, Q1 and My Sheet are put in apostrophes.
std::string sheetPrefix(std::string_view name) {
  bool plain =
      !name.empty() && !(name[0] >= '0' && name[0] <= '9') && !looksLikeCell(name) && !looksLikeR1C1(name);
  for (const char c : name) {
    // Made unsigned because char may be signed, and then no byte of a non-ASCII UTF-8 letter would
    // pass the test for 0x80 and above.
    const auto u = static_cast<uint8_t>(c);
    if (!(u >= 0x80 || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
          c == '_' || c == '.' || c == ':'))
      plain = false;
  }
  if (plain) return std::string(name);
  std::string out = "'";
  for (const char c : name) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// Null means a number past the table or one of its unnamed places. In the first case `fixed` is
// not written, so a caller should set it beforehand, as function() does with -1.
const char* functionName(uint32_t index, int* fixed) {
  if (index >= std::size(kFunctions)) return nullptr;
  if (fixed != nullptr) *fixed = kFunctions[index].fixed;
  return kFunctions[index].name;
}

}  // namespace cellsift::reading
