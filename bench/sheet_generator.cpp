/*
 * Builds a BIFF8 stream in memory, record by record, and tallies along the way what a reader must
 * find in it. One seeded generator supplies the string pool first and then, row by row, the cell
 * kinds and their values, so adding, dropping or moving a draw changes what follows for the same
 * seed. Values known only later (table record lengths, the sheet's position, the total text count)
 * are written as zeros and patched at remembered offsets. The globals and the string table must
 * therefore come before the sheet, and the total count is patched after the last cell.
 */
#include "sheet_generator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

namespace sheetgen {
namespace {

constexpr uint16_t kBof = 0x0809;
constexpr uint16_t kEof = 0x000A;
constexpr uint16_t kCodepage = 0x0042;
constexpr uint16_t kWindow1 = 0x003D;
constexpr uint16_t kDateMode = 0x0022;
constexpr uint16_t kFont = 0x0031;
constexpr uint16_t kXf = 0x00E0;
constexpr uint16_t kStyle = 0x0293;
constexpr uint16_t kBoundSheet = 0x0085;
constexpr uint16_t kSst = 0x00FC;
constexpr uint16_t kContinue = 0x003C;
constexpr uint16_t kDimensions = 0x0200;
constexpr uint16_t kWindow2 = 0x023E;
constexpr uint16_t kNumber = 0x0203;
constexpr uint16_t kRk = 0x027E;
constexpr uint16_t kMulRk = 0x00BD;
constexpr uint16_t kFormula = 0x0006;
constexpr uint16_t kLabelSst = 0x00FD;

constexpr uint32_t kMaxBody = 8224;  // what Excel puts in one record body
constexpr uint16_t kCellXf = 15;     // the first cell XF after the 15 style XFs

// splitmix64: fast, seedable, good enough to scatter cell kinds.
struct Random {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Scales the upper 32 bits of one draw to 0..n-1 without a division: an upper half of 0x80000000
  // with n = 10 gives 5. Each call uses up one draw, whatever n is.
  uint32_t below(uint32_t n) { return static_cast<uint32_t>((next() >> 32) * n >> 32); }
};

// Little-endian appends to the stream.
class Sink {
 public:
  explicit Sink(std::vector<uint8_t>& out) : out_(out) {}
  size_t size() const { return out_.size(); }
  void u8(uint8_t v) { out_.push_back(v); }
  void u16(uint16_t v) {
    const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    out_.insert(out_.end(), b, b + 2);
  }
  void u32(uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                          static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    out_.insert(out_.end(), b, b + 4);
  }
  void f64(double v) {
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    u32(static_cast<uint32_t>(bits));
    u32(static_cast<uint32_t>(bits >> 32));
  }
  // The source must not lie in the output vector itself, because the insert may move that storage.
  void bytes(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    out_.insert(out_.end(), b, b + n);
  }
  // The length counts the body only, not these 4 bytes, and the caller must append exactly that
  // many. Where it is not yet known, 0 goes in and is patched 2 bytes after the header's start.
  void header(uint16_t id, uint16_t length) {
    u16(id);
    u16(length);
  }
  void patchU16(size_t at, uint16_t v) {
    out_[at] = static_cast<uint8_t>(v);
    out_[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  void patchU32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out_[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  }

 private:
  // The vector must outlive the sink. Places to patch are kept as indexes, which stay right when
  // an append reallocates the storage.
  std::vector<uint8_t>& out_;
};

// Turns a generated RK back into its number, so that the facts sum what a reader decodes. For
// example, (12345 << 2) | 3 = 49383 is read as the integer 12345 and then divided to 123.45.
double decodeRk(uint32_t rk) {
  double value = 0;
  if ((rk & 2U) != 0) {
    // The cast comes before the shift so that the sign is kept: 0xFFFFFFFA is -6, and -6 >> 2 is
    // -2.
    value = static_cast<double>(static_cast<int32_t>(rk) >> 2);
  } else {
    const uint64_t bits = static_cast<uint64_t>(rk & 0xFFFFFFFCU) << 32;
    std::memcpy(&value, &bits, sizeof value);
  }
  if ((rk & 1U) != 0) value /= 100.0;
  return value;
}

// An RK value: 60% integers, 30% hundredths, 10% short doubles.
uint32_t randomRk(Random& random) {
  const uint32_t pick = random.below(10);
  if (pick < 6) {
    const int32_t v = static_cast<int32_t>(random.below(1100000)) - 100000;
    // Values run from -100000 to 999999, well inside 30 signed bits, so the shift loses nothing.
    // It is done unsigned to keep negative values well defined.
    return (static_cast<uint32_t>(v) << 2) | 2U;
  }
  if (pick < 9) {
    const uint32_t cents = random.below(10000000);
    return (cents << 2) | 3U;
  }
  const double v = static_cast<double>(random.below(4096) + 1) / 16.0;  // at most 12 significant bits
  uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  // The high word holds 20 fraction bits, 18 of them above the two flag bits. The value needs at
  // most 11, so neither the shift nor the mask drops a set bit, and both flags come out 0.
  return static_cast<uint32_t>(bits >> 32) & 0xFFFFFFFCU;
}

// A double that no RK value holds.
double randomDouble(Random& random) {
  const int64_t n = static_cast<int64_t>(random.below(2000000000U)) - 1000000000;
  return static_cast<double>(n) / 997.0 + 0.000123;
}

void putBase36(std::string& s, uint64_t n) {
  // Digits come out lowest first and are pushed in reverse: 71 yields z, then 1, and is written as
  // 1z. The largest 64-bit value needs 13 digits.
  char digits[16];
  int k = 0;
  do {
    digits[k++] = "0123456789abcdefghijklmnopqrstuvwxyz"[n % 36];
    n /= 36;
  } while (n != 0);
  while (k > 0) s.push_back(digits[--k]);
}

// Distinct strings of 4 to about 26 characters: words of syllables and a serial.
std::vector<std::string> makeStrings(uint64_t count, Random& random) {
  static const char* const syllables[] = {"ka",  "lo", "mi",  "ne", "ra", "su", "to",  "vi", "ber",
                                          "dan", "el", "for", "gu", "ho", "is", "jan", "qu", "wel"};
  std::vector<std::string> strings;
  strings.reserve(count);
  for (uint64_t i = 0; i < count; ++i) {
    std::string s;
    // A minimum of 2 to 19 characters. The syllable that reaches it is kept whole, so the words
    // can run up to 2 characters over.
    const uint32_t target = 2 + random.below(18);
    bool capital = true;
    while (s.size() < target) {
      // The bound is the number of entries in syllables; the two must change together.
      const char* syl = syllables[random.below(18)];
      const size_t at = s.size();
      s += syl;
      if (capital) s[at] = static_cast<char>(s[at] - 'a' + 'A');
      capital = false;
      if (random.below(6) == 0 && s.size() < target) {
        s.push_back(' ');
        capital = random.below(2) == 0;
      }
    }
    // The serial holds no space and follows the last one, so strings with different i differ even
    // when their syllables are the same.
    s.push_back(' ');
    putBase36(s, i);
    strings.push_back(std::move(s));
  }
  return strings;
}

// The shared string table as SST + CONTINUE records.
void writeSst(Sink& out, const std::vector<std::string>& strings, bool cut, Facts& facts,
              size_t& totalCountAt) {
  size_t lengthAt = out.size() + 2;
  out.header(kSst, 0);
  uint32_t used = 0;  // body bytes of the current record
  totalCountAt = out.size();
  out.u32(0);  // total count, patched when the cells are known
  out.u32(static_cast<uint32_t>(strings.size()));
  used = 8;
  // Patches the open record's length and starts a CONTINUE. The patch must come before lengthAt
  // and used are reset, since both still describe the record being closed.
  auto closeAndContinue = [&] {
    out.patchU16(lengthAt, static_cast<uint16_t>(used));
    lengthAt = out.size() + 2;
    out.header(kContinue, 0);
    used = 0;
    facts.continueRecords += 1;
  };
  for (const std::string& s : strings) {
    const auto length = static_cast<uint32_t>(s.size());
    // The 3-byte string header is never cut; with cutting, at least one character follows it.
    const uint32_t need = cut ? 4 : 3 + length;
    // With cutting, used = 8220 still takes a header and one character (8224), while 8221 starts a
    // CONTINUE first. Without cutting, the whole string must fit, so the loop below writes it in
    // one part.
    if (used + need > kMaxBody) closeAndContinue();
    out.u16(static_cast<uint16_t>(length));
    out.u8(0);  // one-byte characters, no runs, no extended data
    used += 3;
    uint32_t written = 0;
    for (;;) {
      // From used = 8220, a string of 10 characters has its header end at 8223 and gets 1
      // character here. The other 9 follow the option byte in the CONTINUE, which leaves used =
      // 10.
      const uint32_t part = std::min(length - written, kMaxBody - used);
      out.bytes(s.data() + written, part);
      used += part;
      written += part;
      // Tested before the record is closed, so a string that ends exactly at the limit does not
      // count as cut.
      if (written == length) break;
      facts.cutStrings += 1;
      closeAndContinue();
      out.u8(0);  // the continued part is in one-byte characters as well
      used += 1;
    }
    facts.stringBytes += length;
  }
  out.patchU16(lengthAt, static_cast<uint16_t>(used));
}

// Hands back the offsets of two zeros, the sheet's position and the table's total count, which the
// caller must patch once it knows them.
void writeGlobals(Sink& out, const std::vector<std::string>& strings, const Shape& shape, Facts& facts,
                  size_t& sheetPositionAt, size_t& totalCountAt) {
  out.header(kBof, 16);
  out.u16(0x0600);  // BIFF8
  out.u16(0x0005);  // workbook globals
  out.u16(0x0DBB);  // build
  out.u16(0x07CC);  // year
  out.u32(0x000000C1);
  out.u32(0x00000006);

  out.header(kCodepage, 2);
  out.u16(1200);

  out.header(kWindow1, 18);
  out.u16(0);
  out.u16(0);
  out.u16(0x3000);
  out.u16(0x2000);
  out.u16(0x0038);
  out.u16(0);
  out.u16(0);
  out.u16(1);
  out.u16(0x0258);

  out.header(kDateMode, 2);
  out.u16(0);

  // Fonts 0-3 and 5 (index 4 is never written by Excel).
  for (int i = 0; i < 5; ++i) {
    static const char name[] = "Arial";
    out.header(kFont, 14 + 2 + 5);
    out.u16(200);     // height in twips
    out.u16(0);       // attributes
    out.u16(0x7FFF);  // colour: automatic
    out.u16(400);     // weight: normal
    out.u16(0);       // escapement
    out.u8(0);        // underline
    out.u8(0);        // family
    out.u8(0);        // character set
    out.u8(0);
    out.u8(5);  // name: 5 one-byte characters
    out.u8(0);
    out.bytes(name, 5);
  }

  // 15 style XFs, then the cell XF that every cell uses.
  for (int i = 0; i < 16; ++i) {
    // Cell records name this XF by its index, so kCellXf must stay within the XFs written by this
    // loop.
    const bool cellXf = i == kCellXf;
    out.header(kXf, 20);
    out.u16(0);                                       // font
    out.u16(0);                                       // number format: General
    out.u16(cellXf ? 0x0001 : 0xFFF5);                // cell XF with parent 0, or a style XF
    out.u8(0x20);                                     // alignment: bottom
    out.u8(0);                                        // rotation
    out.u8(0);                                        // indent
    out.u8(static_cast<uint8_t>(cellXf ? 0 : 0xF4));  // attributes used
    out.u32(0);                                       // borders
    out.u32(0);
    out.u16(0x20C0);  // pattern colours
  }

  out.header(kStyle, 4);
  out.u16(0x8000);  // built-in style of XF 0
  out.u8(0);        // Normal
  out.u8(0xFF);

  static const char sheetName[] = "Sheet1";
  out.header(kBoundSheet, 8 + 6);
  sheetPositionAt = out.size();
  out.u32(0);  // patched with the sheet's BOF position
  out.u16(0);  // visible worksheet
  out.u8(6);
  out.u8(0);
  out.bytes(sheetName, 6);

  writeSst(out, strings, shape.cutStrings, facts, totalCountAt);

  out.header(kEof, 0);
}

enum Kind : uint8_t { Rk, Number, Text, Formula, Blank };

}  // namespace

uint32_t rowsForCells(uint64_t cells, uint32_t cols) {
  // Rounds up, so 1000 cells in 160 columns take 1159 / 160 = 7 rows. cols must not be 0; zero
  // cells still give one row, and larger targets stop at 65536.
  const uint64_t rows = (cells + cols - 1) / cols;
  return static_cast<uint32_t>(std::clamp<uint64_t>(rows, 1, 65536));
}

Workbook generate(const Shape& shape) {
  // The limit of 256 columns also keeps the row buffers below from overrunning, and the last test
  // prevents a division by zero.
  if (shape.rows < 1 || shape.rows > 65536 || shape.cols < 1 || shape.cols > 256 ||
      shape.cellsPerUniqueString < 1) {
    throw std::invalid_argument("sheet shape out of range");
  }
  Workbook book;
  Facts& facts = book.facts;
  facts.cells = static_cast<uint64_t>(shape.rows) * shape.cols;
  Random random{shape.seed};

  const uint64_t expectedTexts = facts.cells / 5;
  // A fifth of the cells are expected to be texts: the default shape has 10485760 cells, so
  // 2097152 texts and 524288 strings. At least one string is made, so that a text cell in a tiny
  // sheet has something to name.
  const uint64_t unique = std::max<uint64_t>(1, expectedTexts / shape.cellsPerUniqueString);
  const std::vector<std::string> strings = makeStrings(unique, random);
  facts.uniqueStrings = unique;

  book.stream.reserve(static_cast<size_t>(facts.cells * 13 + facts.uniqueStrings * 20 + 4096));
  Sink out(book.stream);
  size_t sheetPositionAt = 0;
  size_t totalCountAt = 0;
  writeGlobals(out, strings, shape, facts, sheetPositionAt, totalCountAt);

  // Must run before the BOF is appended, while the stream's size is still that record's offset.
  out.patchU32(sheetPositionAt, static_cast<uint32_t>(out.size()));
  out.header(kBof, 16);
  out.u16(0x0600);
  out.u16(0x0010);  // worksheet
  out.u16(0x0DBB);
  out.u16(0x07CC);
  out.u32(0x000000C1);
  out.u32(0x00000006);

  out.header(kDimensions, 14);
  out.u32(0);
  out.u32(shape.rows);
  out.u16(0);
  out.u16(static_cast<uint16_t>(shape.cols));
  out.u16(0);

  out.header(kWindow2, 18);
  out.u16(0x06B6);
  out.u16(0);
  out.u16(0);
  out.u32(0x00000040);
  out.u16(0);
  out.u16(0);
  out.u32(0);

  // Starting at -1 makes the extents, taken as maximum + 1, come out as 0 when no such cell
  // occurs.
  int64_t numericMaxRow = -1, numericMaxCol = -1, textMaxRow = -1, textMaxCol = -1;
  Kind kinds[256];
  uint32_t rks[256];
  // Room for the longest MULRK: 4 header bytes and a body of 6 + 6 * 256, 1546 in all.
  uint8_t record[1600];
  for (uint32_t row = 0; row < shape.rows; ++row) {
    // All kinds of the row are drawn before any value, so that a run of RK cells can be measured
    // ahead of writing it.
    for (uint32_t col = 0; col < shape.cols; ++col) {
      const uint32_t pick = random.below(1000);
      kinds[col] = pick < 590 ? Rk : pick < 780 ? Number : pick < 980 ? Text : pick < 990 ? Formula : Blank;
    }
    // Must be called in stream order, because the rounding of numberSum depends on the order of
    // the additions.
    auto noteNumber = [&](uint32_t col, double value) {
      facts.numberCells += 1;
      facts.numberSum += value;
      numericMaxRow = std::max<int64_t>(numericMaxRow, row);
      numericMaxCol = std::max<int64_t>(numericMaxCol, col);
    };
    uint32_t col = 0;
    while (col < shape.cols) {
      const Kind kind = kinds[col];
      if (kind == Rk) {
        uint32_t end = col;
        while (end < shape.cols && kinds[end] == Rk) ++end;
        const uint32_t n = end - col;
        for (uint32_t i = 0; i < n; ++i) {
          rks[i] = randomRk(random);
          noteNumber(col + i, decodeRk(rks[i]));
        }
        facts.rkCells += n;
        if (n == 1) {
          facts.rkRecords += 1;
          out.header(kRk, 10);
          out.u16(static_cast<uint16_t>(row));
          out.u16(static_cast<uint16_t>(col));
          out.u16(kCellXf);
          out.u32(rks[0]);
        } else {
          facts.mulrkRecords += 1;
          // Row, first and last column take 6 bytes and each cell 6 more, so 3 cells make a body
          // of 24.
          const uint32_t body = 6 + 6 * n;
          uint8_t* p = record;
          auto put16 = [&p](uint32_t v) {
            *p++ = static_cast<uint8_t>(v);
            *p++ = static_cast<uint8_t>(v >> 8);
          };
          put16(kMulRk);
          put16(body);
          put16(row);
          put16(col);
          for (uint32_t i = 0; i < n; ++i) {
            put16(kCellXf);
            put16(rks[i] & 0xFFFF);
            put16(rks[i] >> 16);
          }
          put16(end - 1);
          out.bytes(record, static_cast<size_t>(p - record));
        }
        // The whole run is done, so the single step at the loop's end is skipped.
        col = end;
        continue;
      }
      switch (kind) {
        case Number: {
          const double v = randomDouble(random);
          out.header(kNumber, 14);
          out.u16(static_cast<uint16_t>(row));
          out.u16(static_cast<uint16_t>(col));
          out.u16(kCellXf);
          out.f64(v);
          facts.doubleCells += 1;
          noteNumber(col, v);
          break;
        }
        case Text: {
          // strings holds exactly unique entries, so each index drawn here names one of them.
          const uint32_t index = random.below(static_cast<uint32_t>(unique));
          out.header(kLabelSst, 10);
          out.u16(static_cast<uint16_t>(row));
          out.u16(static_cast<uint16_t>(col));
          out.u16(kCellXf);
          out.u32(index);
          facts.textCells += 1;
          facts.textCellBytes += strings[index].size();
          textMaxRow = std::max<int64_t>(textMaxRow, row);
          textMaxCol = std::max<int64_t>(textMaxCol, col);
          break;
        }
        case Formula: {
          const uint16_t k = static_cast<uint16_t>(random.below(1000));
          out.header(kFormula, 25);
          out.u16(static_cast<uint16_t>(row));
          out.u16(static_cast<uint16_t>(col));
          out.u16(kCellXf);
          out.f64(static_cast<double>(k));  // cached result
          out.u16(0);                       // options
          out.u32(0);                       // chain
          out.u16(3);                       // formula: 3 bytes of tokens
          out.u8(0x1E);                     // integer constant
          out.u16(k);
          facts.formulaCells += 1;
          noteNumber(col, static_cast<double>(k));
          break;
        }
        // No record is written; the gap still ends a run of RK cells.
        case Blank:
          facts.blankCells += 1;
          break;
        case Rk:
          break;
      }
      col += 1;
    }
  }
  out.header(kEof, 0);

  out.patchU32(totalCountAt, static_cast<uint32_t>(facts.textCells));
  facts.numericRows = static_cast<uint32_t>(numericMaxRow + 1);
  facts.numericCols = static_cast<uint32_t>(numericMaxCol + 1);
  facts.textRows = static_cast<uint32_t>(textMaxRow + 1);
  facts.textCols = static_cast<uint32_t>(textMaxCol + 1);
  facts.streamBytes = book.stream.size();
  return book;
}

}  // namespace sheetgen
