// cellsift_fuzz_seeds OUT_DIR [CORPUS_DIR]: writes the fuzz seed corpus.
//
// Built streams cover every record that the plug-in reads, in each BIFF version,
// with each output count, with and without a sheet name and under a low memory
// limit, and one workbook under every shape of the call's arguments. Each
// CORPUS_DIR/*.biff (real workbook streams) gives a seed without a sheet name, one
// for its first and last sheets, and one naming its second sheet through the
// directory, each cut to kMaxSeed bytes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "biff_records.h"
#include "fuzz_case.h"
#include "support/stream_builder.h"
#if CELLSIFT_SEEDS_ENCRYPTED
#include "support/stream_encryptor.h"
#endif

namespace fs = std::filesystem;
using biffbuild::Body;
using biffbuild::StreamBuilder;

namespace {

// The cut applies to the whole encoded input, so the bytes of the call's arguments use up part of
// it.
constexpr size_t kMaxSeed = 64 * 1024;  // the fuzz runs' -max_len

// Writes each seed to a file of its own. The count is both the number of seeds so far and the next
// file's number, which main relies on to tell built seeds from real ones.
struct Seeds {
  fs::path dir;
  int count = 0;
  void add(const std::string& name, const std::string& input) {
    char prefix[16];
    // The number keeps file names apart even when two seeds share a name: the first is
    // "000-biff8-o0". Past 999 it simply grows to four digits, which the buffer has room for.
    std::snprintf(prefix, sizeof prefix, "%03d-", count++);
    std::ofstream out(dir / (prefix + name), std::ios::binary);
    const std::string cut = input.substr(0, kMaxSeed);
    out.write(cut.data(), static_cast<std::streamsize>(cut.size()));
  }
  // The stream under each output count; with the name, and without one when asked.
  void addCalls(const std::string& name, const std::string& stream, const std::string& sheet,
                bool alsoWithoutName = true) {
    for (int outputs = 0; outputs <= 2; ++outputs) {
      add(name + "-o" + std::to_string(outputs), fuzzcase::encode(outputs, sheet, stream));
    }
    if (alsoWithoutName) add(name + "-list", fuzzcase::encode(2, std::nullopt, stream));
  }
};

// A run of cell records with no BOF or EOF, so that each workbook builder can wrap it in its own
// version. RK values carry two flags in their low bits, 2 for an integer and 1 for a division by
// 100: 0x193 is 100 / 100 = 1, 0x192 is 100, 0xFFFFFFFE is -1 and 0x3FF00001 is 0.01. The last
// record writes row 0, column 0 again, so the stream holds one cell twice.
std::string cells() {
  StreamBuilder s;
  s.number(0, 0, 1.5).rk(1, 0, 0x3FF00000).rk(2, 1, 0x193).mulrk(3, 0, {0x192, 0xFFFFFFFE, 0x3FF00001});
  s.formula(4, 2, 2.25, 12).label(0, 1, "label").labelSst(1, 1, 0).labelSst(2, 2, 1).number(0, 0, 9);
  return s.bytes();
}

std::string biff8Workbook() {
  return biffbuild::workbook({{"Sheet1", cells()}, {"Sheet2", biffbuild::numberRecord(5, 3, -7)}},
                             {"alpha", "beta", ""});
}

// Adds no string table, so the two LABELSST cells among the first sheet's records have indexes
// with nothing to point at. The second sheet differs from the first, which lets a call that names
// "Second" show that the right substream was read.
std::string biff5Workbook() {
  StreamBuilder s;
  s.bof(biffbuild::kGlobals, biffbuild::kBof8, biffbuild::kVersion5);
  s.boundSheet("First", false).boundSheet("Second", false).eof();
  s.sheet(biffbuild::kBof8, biffbuild::kVersion5).raw(cells()).eof();
  s.sheet(biffbuild::kBof8, biffbuild::kVersion5).label(2, 0, "x").eof();
  return s.bytes();
}

// A bare sheet: no globals and no directory of names. The version field is 0, so the BOF's ID
// alone tells which version the stream is.
std::string singleSheet(uint16_t bofId) {
  StreamBuilder s;
  s.bof(biffbuild::kWorksheet, bofId, 0x0000).raw(cells()).eof();
  return s.bytes();
}

// An SST carried on in CONTINUE records, with runs, extended data, two-byte characters
// and a string that runs over its record's end.
std::string sharedStringWorkbook() {
  Body table;
  // Eight uses of six strings. The six are split between this record and the CONTINUE records
  // below.
  table.u32(8).u32(6);
  table.bytes(biffbuild::sstString("plain")).bytes(biffbuild::sstString("runs", 2));
  table.bytes(biffbuild::sstString("ext", 0, 5)).bytes(biffbuild::sstStringTwoByte("wide"));
  Body more;
  more.bytes(biffbuild::sstString("continued")).bytes(biffbuild::sstString("over the end of the record"));
  StreamBuilder s;
  s.bof().boundSheet("S").record(0x00FC, table.str());
  // The first 20 bytes hold "continued" whole (3 bytes of header and 9 characters), then the next
  // string's header and its first five characters, "over ". The rest of that string opens the
  // second CONTINUE.
  s.record(0x003C, more.str().substr(0, 20)).record(0x003C, more.str().substr(20)).eof();
  s.sheet();
  // Indexes 0 to 5 reach the six strings; index 6 is one past the end of the table.
  for (uint16_t i = 0; i < 7; ++i) s.labelSst(i, 0, i);
  s.eof();
  return s.bytes();
}

std::string unrecognisedStringHeader() {
  Body table;
  // The first string's option byte has bit 0x02 set, which is none of the flags for two-byte
  // characters (0x01), extended data (0x04) or runs (0x08). The sheet's one cell asks for the
  // string after it, so its text depends on how the first header is passed over.
  table.u32(2).u32(2).u16(3).u8(0x02).bytes("abc").bytes(biffbuild::sstString("next"));
  StreamBuilder s;
  s.bof().boundSheet("S").record(0x00FC, table.str()).eof().sheet().labelSst(0, 0, 1).eof();
  return s.bytes();
}

// The first EOF sits inside two open BEGIN blocks, with a cell at row 9, column 9 before it. A
// second cell follows once both blocks are closed, and the last END, after the sheet's own EOF,
// has no BEGIN.
std::string nestedBlocks() {
  StreamBuilder s;
  s.bof().boundSheet("S").eof().sheet().begin().number(9, 9, 1).begin().eof().end().end();
  s.number(0, 0, 2).eof().end();
  return s.bytes();
}

// Two small records put cells at opposite corners, so the used range is 65536 by 65536, over four
// billion cells. This is why main also runs it under a 64 KiB limit.
std::string wideSheet() {
  StreamBuilder s;
  s.bof().boundSheet("Wide").eof().sheet().number(65535, 0, 1).label(0, 65535, "far").eof();
  return s.bytes();
}

// One label is longer than a single length byte can count and one is exactly at that limit.
std::string longLabel() {
  StreamBuilder s;
  s.bof().boundSheet("L").eof().sheet().label(0, 0, std::string(300, 'x')).label(1, 0, std::string(255, 'y'));
  s.eof();
  return s.bytes();
}

// The four zero bytes form a record header with ID 0 and length 0. They stand where the sheet's
// EOF would be, so the sheet has no EOF at all.
std::string zeroIdEnd() {
  StreamBuilder s;
  s.bof().boundSheet("Z").eof().sheet().number(1, 1, 3).raw(std::string(4, '\0'));
  return s.bytes();
}

// Sheets past the exact reading's 256 names; 600 of them take the complete reading's
// list of the further names past its first size.
std::string manySheets(int count = 260) {
  StreamBuilder s;
  s.bof();
  for (int i = 0; i < count; ++i) s.boundSheet("s" + std::to_string(i), true, 0, 4);
  s.eof();
  return s.bytes();
}

std::string badMulrk() {
  StreamBuilder s;
  s.bof().boundSheet("M").eof().sheet();
  // Columns 2 to 4 call for three cells of six bytes each, but the 12 bytes between the column
  // fields hold only two.
  s.record(0x00BD, Body().u16(0).u16(2).zeros(12).u16(4).str());
  s.eof();
  return s.bytes();
}

// ---- what the complete reading alone reads --------------------------------------

constexpr uint16_t kBof2 = 0x0009, kBof3 = 0x0209, kBof4 = 0x0409;

// FORMAT and XF records in each layout, with the built-in date formats' edges and
// format strings of each kind (dates, times, numbers, quoted text, escapes, [...]).
std::string formats(int biff) {
  StreamBuilder s;
  const char* const strings[] = {"yyyy-mm-dd", "0.00", "\"day\" 0", "[h]:mm:ss", "mm:ss.0", "\\d 0", "_(* #"};
  uint16_t index = 164;
  for (const char* f : strings) {
    const std::string text = f;
    if (biff <= 3) {
      s.record(0x001E, Body().u8(static_cast<uint8_t>(text.size())).bytes(text).str());
    } else if (biff == 4) {
      s.record(0x041E, Body().u16(0).u8(static_cast<uint8_t>(text.size())).bytes(text).str());
    } else if (biff < 8) {
      s.record(0x041E, Body().u16(index++).u8(static_cast<uint8_t>(text.size())).bytes(text).str());
    } else {
      s.record(0x041E, Body().u16(index++).u16(static_cast<uint16_t>(text.size())).u8(0).bytes(text).str());
    }
  }
  if (biff >= 8) {  // a format string in two-byte characters, and one cut short
    s.record(0x041E, Body().u16(index++).u16(2).u8(1).bytes(std::string("d\0m\0", 4)).str());
    s.record(0x041E, Body().u16(index++).u16(40).u8(0).bytes("yy").str());
    s.record(0x041E, Body().u16(index++).str());
  } else {
    s.record(biff <= 3 ? 0x001E : 0x041E, "");
  }
  const uint16_t indexes[] = {0,  14, 22, 23,  27,  36,  37,  45,  47,  48,  50,  58, 59,
                              71, 81, 82, 164, 165, 166, 167, 168, 169, 170, 171, 172};
  for (const uint16_t format : indexes) {
    if (biff == 2) {
      s.record(0x0043, Body().u8(0).u8(0).u8(static_cast<uint8_t>(format & 0x3F)).u8(0).str());
    } else if (biff <= 4) {
      s.record(biff == 3 ? 0x0243 : 0x0443, Body().u8(0).u8(static_cast<uint8_t>(format)).zeros(10).str());
    } else {
      s.record(0x00E0, Body().u16(0).u16(format).zeros(16).str());
    }
  }
  s.record(biff == 2 ? 0x0043 : biff == 3 ? 0x0243 : biff == 4 ? 0x0443 : 0x00E0, "");  // too short
  return s.bytes();
}

// The cached result of a formula: a number, or with 0xFFFF in its last two bytes
// a text (the STRING record after it), a truth value, an error or an empty text.
std::string formulaRecord(uint16_t id, uint16_t row, uint16_t col, uint16_t xf, uint8_t kind, uint8_t value,
                          bool biff2 = false) {
  Body b;
  b.u16(row).u16(col);
  if (biff2) {
    b.u8(static_cast<uint8_t>(xf)).u8(0).u8(0);
  } else {
    b.u16(xf);
  }
  b.u8(kind).u8(0).u8(value).u8(0).u8(0).u8(0).u16(0xFFFF).zeros(6);
  StreamBuilder s;
  s.record(id, b.str());
  return s.bytes();
}

// A BIFF8 sheet of every cell the complete reading alone reads, and of dates.
std::string completeCellsBiff8() {
  StreamBuilder s;
  s.number(0, 0, 45000.5).rk(0, 1, 0x3FF00000).mulrk(0, 2, {0x192, 0x3FF00001});
  s.record(0x0205, Body().u16(1).u16(0).u16(20).u8(1).u8(0).str());     // true
  s.record(0x0205, Body().u16(1).u16(1).u16(15).u8(0x2A).u8(1).str());  // #N/A
  s.record(0x0205, Body().u16(1).u16(2).u16(15).str());                 // no value
  s.record(0x0205, Body().u16(1).str());                                // no place
  s.raw(formulaRecord(0x0006, 2, 0, 15, 0, 0)).record(0x0207, Body().u16(5).u8(0).bytes("hello").str());
  s.raw(formulaRecord(0x0006, 2, 1, 15, 0, 0));
  s.record(0x0207, Body().u16(9).u8(0).bytes("par").str());  // carried on, its parts one and two bytes wide
  s.record(0x003C, Body().u8(1).bytes(std::string("t\0w\0", 4)).str())
      .record(0x003C, Body().u8(0).bytes("ooo").str());
  s.raw(formulaRecord(0x0006, 2, 2, 15, 1, 1)).raw(formulaRecord(0x0006, 2, 3, 15, 2, 0x07));
  s.raw(formulaRecord(0x0006, 2, 4, 15, 3, 0)).raw(formulaRecord(0x0006, 2, 5, 15, 9, 0));
  s.raw(formulaRecord(0x0006, 2, 6, 15, 0, 0)).record(0x0207, Body().u16(4).str());  // a STRING too short
  s.raw(formulaRecord(0x0006, 2, 10, 15, 0, 0)).record(0x0207, Body().u16(8).u8(0).bytes("abc").str());
  s.record(0x003C, Body().u8(0).bytes("defghijk").str().substr(0, 3));  // a part shorter than the rest
  s.raw(formulaRecord(0x0006, 2, 7, 15, 0, 0)).record(0x0207, Body().u16(6).u8(0).bytes("ab").str());
  s.record(0x003C, "");  // an empty CONTINUE ends the text
  s.raw(formulaRecord(0x0006, 2, 8, 15, 0, 0)).record(0x0207, Body().u16(4).u8(0).bytes("no").str());
  s.record(0x0207, Body().u16(3).u8(0).bytes("two").str());  // a STRING with no formula before it
  s.record(0x0006, Body().u16(2).u16(9).u16(15).str());      // a FORMULA without its result
  // Two-byte texts: a LABEL, an RSTRING with its runs, one ending in a lone high surrogate.
  s.record(0x0204, Body().u16(3).u16(0).u16(15).u16(2).u8(1).bytes(std::string("\xe9\x00\x34\x04", 4)).str());
  s.record(0x0204, Body().u16(3).u16(1).u16(15).u16(2).u8(1).bytes(std::string("a\0\x00\xd8", 4)).str());
  s.record(0x0204, Body()
                       .u16(3)
                       .u16(2)
                       .u16(15)
                       .u16(3)
                       .u8(1)
                       .bytes(std::string("\x3d\xd8\x00\xde\x00\xdc", 6))
                       .str());  // a pair, and a low alone
  s.record(0x0204, Body().u16(3).u16(3).u16(15).u16(300).u8(0).bytes(std::string(300, 'w')).str());
  s.record(0x00D6, Body().u16(4).u16(0).u16(15).u16(4).u8(0).bytes("rich").u16(1).u16(0).u16(0).str());
  s.record(0x00D6, Body().u16(4).u16(1).u16(15).u16(2).u8(1).bytes(std::string("r\0i\0", 4)).u16(0).str());
  s.record(0x00D6, Body().u16(4).u16(2).u16(15).u16(2).str());
  s.labelSst(5, 0, 0).labelSst(5, 1, 1).labelSst(5, 2, 2).labelSst(5, 3, 3);
  // The BIFF2 cells, which a BIFF8 sheet does not hold, read as they come.
  s.record(0x0002, Body().u16(6).u16(0).u8(0).u8(0).u8(0).u16(7).str());
  s.record(0x0003, Body().u16(6).u16(1).u8(0).u8(0).u8(0).f64(2.5).str());
  return s.bytes();
}

// Records that end before their fields: the complete reading reads what their bodies hold.
std::string shortRecordsBiff8() {
  StreamBuilder s;
  s.number(0, 0, 1).record(0x0204, Body().u16(3).u16(4).u16(15).u16(50).u8(0).bytes("cut").str());
  s.record(0x0204, Body().u16(3).u16(5).u16(15).str()).record(0x0204, Body().u16(3).str());
  s.record(0x00D6, Body().u16(4).str()).record(0x0205, Body().u16(1).str());
  s.number(1, 1, 2);
  // A formula's text that says it goes on, and the sheet's EOF, the stream's last record, next.
  s.raw(formulaRecord(0x0006, 2, 0, 15, 0, 0)).record(0x0207, Body().u16(9).u8(0).bytes("abc").str());
  return s.bytes();
}

// A BIFF8 workbook: dates by their XF, DATEMODE, CODEPAGE, two-byte shared strings.
std::string completeBiff8Workbook(bool date1904) {
  Body table;
  table.u32(4).u32(4).bytes(biffbuild::sstString("one")).bytes(biffbuild::sstStringTwoByte("wide"));
  table.u16(1).u8(1).bytes(std::string("\x00\xd8", 2));  // a lone high surrogate
  table.bytes(biffbuild::sstString("caf\xe9"));
  StreamBuilder s;
  s.bof().record(0x0042, Body().u16(1200).str()).record(0x0022, Body().u16(date1904 ? 1 : 0).str());
  s.record(0x0022, "").record(0x0042, "");  // too short: not read
  s.raw(formats(8))
      .boundSheet("Cells")
      .boundSheet("Plain")
      .boundSheet("Short")
      .record(0x00FC, table.str())
      .eof();
  s.sheet().raw(completeCellsBiff8()).eof();
  s.sheet().number(0, 0, 1).label(0, 1, "x").eof();
  s.sheet().raw(shortRecordsBiff8()).eof();
  return s.bytes();
}

// A BIFF5 workbook: texts in the code page (bytes above 0x7F), BIFF5's FORMAT and
// STRING layouts, RSTRING, BOOLERR.
std::string completeBiff5Workbook() {
  StreamBuilder s;
  s.bof(biffbuild::kGlobals, biffbuild::kBof8, biffbuild::kVersion5).record(0x0042, Body().u16(1252).str());
  s.raw(formats(5)).boundSheet("Caf\xe9", false).boundSheet("Two", false).eof();
  s.sheet(biffbuild::kBof8, biffbuild::kVersion5);
  s.label(0, 0, "na\xefve \x80\xff")
      .record(0x00D6, Body().u16(0).u16(1).u16(15).u16(3).bytes("r\xe9s").u8(0).str());
  s.record(0x0205, Body().u16(1).u16(0).u16(15).u8(0).u8(0).str());
  s.raw(formulaRecord(0x0006, 1, 1, 15, 0, 0)).record(0x0207, Body().u16(3).bytes("\xe0t\xe9").str());
  s.raw(formulaRecord(0x0006, 1, 2, 15, 0, 0)).record(0x0207, Body().u8(1).str());  // too short
  s.number(2, 0, 36526).rk(2, 1, 0x40E00000).eof();
  // The second sheet's BOF says BIFF8, as some writers write it: read by the globals' version.
  s.sheet().label(0, 0, "\xe9t\xe9").number(1, 0, 3).eof();
  return s.bytes();
}

// A BIFF2-4 stream of one sheet: its formats, then the cells of its version.
std::string completeSingleSheet(uint16_t bofId, int biff) {
  StreamBuilder s;
  s.bof(biffbuild::kWorksheet, bofId, 0x0000).record(0x0042, Body().u16(850).str());
  s.record(0x0022, Body().u16(1).str()).raw(formats(biff));
  if (biff == 2) {
    s.record(0x0044, Body().u16(1).str()).record(0x0044, "");                 // IXFE, and one too short
    s.record(0x0002, Body().u16(0).u16(0).u8(63).u8(0).u8(0).u16(42).str());  // its XF from the IXFE
    s.record(0x0003, Body().u16(0).u16(1).u8(1).u8(0).u8(0).f64(36526).str());
    s.record(0x0004, Body().u16(0).u16(2).u8(0).u8(0).u8(0).u8(4).bytes("t\xe9xt").str());
    s.record(0x0005, Body().u16(0).u16(3).u8(0).u8(0).u8(0).u8(1).u8(0).str());
    s.record(0x0005, Body().u16(0).u16(4).u8(0).u8(0).u8(0).u8(0x17).u8(1).str());
    s.record(0x0002, Body().u16(1).u16(0).u8(0).u8(0).u8(0).str());  // no value
    s.record(0x0003, Body().u16(1).u16(1).u8(0).u8(0).u8(0).u8(0).str());
    s.record(0x0004, Body().u16(1).u16(2).u8(0).u8(0).u8(0).str());
    s.record(0x0002, Body().u16(1).u16(3).u8(0).str());                              // no attributes
    s.record(0x0002, Body().u16(1).str());                                           // no place
    s.record(0x0006, Body().u16(2).u16(0).u8(0).u8(0).u8(0).f64(7).zeros(3).str());  // BIFF2's FORMULA
    s.raw(formulaRecord(0x0006, 2, 1, 0, 0, 0, true)).record(0x0007, Body().u8(3).bytes("abc").str());
    s.raw(formulaRecord(0x0006, 2, 2, 0, 0, 0, true)).record(0x0007, "");
    s.raw(formulaRecord(0x0006, 2, 3, 0, 1, 0, true));
  } else {
    s.number(0, 0, 36526)
        .label(0, 1, "\xe9t\xe9")
        .record(0x0205, Body().u16(0).u16(2).u16(15).u8(1).u8(0).str());
    const uint16_t formula = biff == 3 ? 0x0206 : 0x0406;
    s.raw(formulaRecord(formula, 1, 0, 15, 0, 0)).record(0x0207, Body().u16(2).bytes("ok").str());
    s.raw(formulaRecord(formula, 1, 1, 15, 2, 0x24)).raw(formulaRecord(formula, 1, 2, 15, 3, 0));
    s.record(0x00D6, Body().u16(2).u16(0).u16(15).u16(2).bytes("rt").u8(0).str());
  }
  s.eof();
  return s.bytes();
}

// BIFF4 workbook globals: each sheet's substream after the SHEETHEADER that names
// it, with its own formats; a SHEETHEADER without its name, one too short, one
// inside a sheet.
std::string biff4Workbook() {
  StreamBuilder s;
  s.bof(0x0100, kBof4, 0x0000).record(0x0042, Body().u16(437).str());
  s.record(0x0085, Body().u8(5).bytes("First").str());  // BIFF4's BOUNDSHEET: a name alone
  const std::string first = [] {
    StreamBuilder sheet;
    sheet.bof(biffbuild::kWorksheet, kBof4, 0x0000).raw(formats(4)).number(0, 0, 36526).label(0, 1, "f\xfcr");
    sheet.record(0x008F, Body().u32(0).u8(1).bytes("x").str());  // inside a sheet: not read
    sheet.eof();
    return sheet.bytes();
  }();
  s.record(0x008F, Body().u32(static_cast<uint32_t>(first.size())).u8(5).bytes("First").str()).raw(first);
  s.record(0x008F, Body().u32(12).u8(0).str());
  s.bof(biffbuild::kWorksheet, kBof4, 0x0000).number(1, 1, 2).eof();
  s.record(0x008F, Body().u16(1).str());
  s.record(0x008F, Body().u32(20).u8(5).bytes("Th\xefrd").str());
  s.bof(biffbuild::kWorksheet, kBof4, 0x0000).record(0x0443, Body().u8(0).u8(14).zeros(10).str());
  s.number(0, 0, 40000).eof();
  s.eof();
  return s.bytes();
}

std::string encrypted(uint16_t version) {
  StreamBuilder s;
  s.bof(biffbuild::kGlobals, biffbuild::kBof8, version).record(0x002F, Body().u16(1).zeros(52).str());
  s.boundSheet("S", version == biffbuild::kVersion8)
      .eof()
      .sheet(biffbuild::kBof8, version)
      .number(0, 0, 1)
      .eof();
  return s.bytes();
}

// A sheet whose BOUNDSHEET, met again inside it, sends the fill pass to records
// that the extent pass never measured: `elsewhere` (a date format in the globals,
// so that the complete reading's fill walk reads kinds by XF). The fill pass meets
// there what an extent pass would have refused first: a MULRK of the wrong size, a
// record that the input's end cuts; and cells outside the grids.
std::string fillElsewhere(const std::string& elsewhere, bool sharedStrings = false, bool counted = false) {
  StreamBuilder s;
  s.bof().raw(formats(8));
  if (sharedStrings) s.sst({"shared"});
  s.boundSheet("S").eof();
  s.sheet().number(0, 0, 1);
  if (counted) s.labelSst(0, 0, 0);  // counted, so that the fill pass has runs of shared-string cells
  const size_t redirectAt = s.size();
  s.boundSheet("S", true, 0, 0).eof();
  const size_t otherAt = s.size();
  s.raw(elsewhere);
  std::string bytes = s.bytes();
  bytes.replace(redirectAt + 4, 4, Body().u32(static_cast<uint32_t>(otherAt)).str());
  return bytes;
}

void addCompleteReadings(Seeds& seeds) {
  using Mode = fuzzcase::CompleteHooksMode;
  auto modes = [&](const std::string& name, const std::string& stream,
                   const std::optional<std::string>& sheet) {
    for (const Mode mode : {Mode::Kinds, Mode::None, Mode::All, Mode::DecodeAndFacts}) {
      fuzzcase::Shape shape;
      shape.hooks = mode;
      seeds.add(name + "-hooks" + std::to_string(static_cast<int>(mode)),
                fuzzcase::encode(2, sheet, stream, fuzzcase::kDefaultLimit, shape));
    }
  };
  fuzzcase::Shape directory;
  directory.nameSource = fuzzcase::NameSource::Directory;
  for (const bool date1904 : {false, true}) {
    const std::string stream = completeBiff8Workbook(date1904);
    modes(std::string("complete8-") + (date1904 ? "1904" : "1900"), stream, std::string("Cells"));
  }
  modes("complete8-list", completeBiff8Workbook(false), std::nullopt);
  modes("complete8-short", completeBiff8Workbook(false), std::string("Short"));
  modes("complete5", completeBiff5Workbook(), std::string("Caf\xe9"));
  modes("complete5-second", completeBiff5Workbook(), std::string("Two"));
  for (Mode mode : {Mode::Kinds, Mode::All}) {
    directory.hooks = mode;
    seeds.add("complete5-directory-hooks" + std::to_string(static_cast<int>(mode)),
              fuzzcase::encode(2, "", completeBiff5Workbook(), fuzzcase::kDefaultLimit, directory));
  }
  modes("complete2", completeSingleSheet(kBof2, 2), std::nullopt);
  modes("complete3", completeSingleSheet(kBof3, 3), std::nullopt);
  modes("complete4", completeSingleSheet(kBof4, 4), std::nullopt);
  modes("biff4-workbook", biff4Workbook(), std::string("First"));
  modes("biff4-workbook-third", biff4Workbook(), std::string("Th\xc3\xafrd"));
  seeds.add("biff4-workbook-list", fuzzcase::encode(2, std::nullopt, biff4Workbook()));
  seeds.add("encrypted8", fuzzcase::encode(2, std::string("S"), encrypted(biffbuild::kVersion8)));
  seeds.add("encrypted5", fuzzcase::encode(2, std::nullopt, encrypted(biffbuild::kVersion5)));
  // The fill pass sent elsewhere: to a MULRK of the wrong size, to a NUMBER that the
  // input's end cuts, to shared-string cells the extent pass never counted.
  StreamBuilder badMulrk;
  badMulrk.number(1, 1, 2).record(0x00BD, Body().u16(0).u16(2).zeros(12).u16(9).str()).eof();
  StreamBuilder cutNumber;
  cutNumber.number(1, 1, 2).header(0x0203, 14).raw(Body().u16(3).u16(0).u16(15).u32(0).str());
  StreamBuilder cutText;  // a formula's text carried on in a CONTINUE record that the input's end cuts
  cutText.raw(formulaRecord(0x0006, 1, 0, 15, 0, 0)).record(0x0207, Body().u16(20).u8(0).bytes("ab").str());
  cutText.header(0x003C, 40).raw(Body().u8(0).bytes("cd").str());
  StreamBuilder sharedTexts;
  sharedTexts.labelSst(2, 0, 0).labelSst(0, 5, 0).labelSst(0, 0, 0).eof();
  StreamBuilder cutLabel;  // a LABEL whose character count is the input's last bytes
  cutLabel.record(0x0204, Body().u16(1).u16(0).u16(15).u16(3).str());
  modes("fill-elsewhere-mulrk", fillElsewhere(badMulrk.bytes()), std::string("S"));
  modes("fill-elsewhere-cut", fillElsewhere(cutNumber.bytes()), std::string("S"));
  modes("fill-elsewhere-text", fillElsewhere(cutText.bytes()), std::string("S"));
  modes("fill-elsewhere-label", fillElsewhere(cutLabel.bytes()), std::string("S"));
  modes("fill-elsewhere-shared", fillElsewhere(sharedTexts.bytes(), true), std::string("S"));
  modes("fill-elsewhere-counted", fillElsewhere(sharedTexts.bytes(), true, true), std::string("S"));
}

// The biff8 workbook under each shape of the call: arrays of the wrong class, inputs
// missing or more of them, three outputs, names from the directory and made up.
void addShapes(Seeds& seeds) {
  using fuzzcase::Form;
  using fuzzcase::NameSource;
  const std::string stream = biff8Workbook();
  auto add = [&](const std::string& name, int outputs, const std::optional<std::string>& sheet,
                 const fuzzcase::Shape& shape) {
    seeds.add("shape-" + name, fuzzcase::encode(outputs, sheet, stream, fuzzcase::kDefaultLimit, shape));
  };
  const std::string sheet1 = "Sheet1";
  // One shape is reused: a field set for one seed stays set for the next until the shape is reset,
  // so the order of these calls matters.
  fuzzcase::Shape shape;
  add("three-outputs", 3, sheet1, shape);
  shape.stream = Form::DoubleColumn;
  add("double-stream", 2, sheet1, shape);
  shape.stream = Form::CharRow;
  add("char-stream", 2, sheet1, shape);
  shape.stream = Form::CellMatrix;
  add("cell-stream", 1, std::nullopt, shape);
  shape = {};
  shape.name = Form::DoubleColumn;
  add("double-name", 2, sheet1, shape);
  shape.extraInputs = 1;
  add("double-name-three-inputs", 2, sheet1, shape);
  shape = {};
  shape.name = Form::CharMatrix;
  add("char-matrix-name", 2, std::string("Sheet2"), shape);
  shape.name = Form::Uint8Row;
  add("uint8-name", 2, sheet1, shape);
  shape = {};
  shape.noInputs = true;
  add("no-input", 2, std::nullopt, shape);
  shape = {};
  shape.extraInputs = 1;
  add("no-name-two-inputs", 2, std::nullopt, shape);
  shape.extraInputs = 2;
  add("no-name-three-inputs", 2, std::nullopt, shape);
  // The two extra inputs are still set from the seed above; with the stream and the name they make
  // four.
  add("four-inputs", 2, sheet1, shape);
  shape = {};
  const NameSource sources[] = {NameSource::Directory, NameSource::DirectoryLonger,
                                NameSource::DirectoryShorter};
  for (const NameSource source : sources) {
    for (uint8_t index = 0; index < 2; ++index) {
      shape.nameSource = source;
      shape.nameIndex = index;
      // The empty string only says that a name is given; its text comes from the directory entry
      // at the index. The enumerator's number goes into the seed's name.
      add("directory-" + std::to_string(static_cast<int>(source)) + "-" + std::to_string(index), 2, "",
          shape);
    }
  }
  shape = {};
  // With the shape reset, the empty string is the name itself.
  add("empty-name", 2, std::string(), shape);
  add("name-255", 2, std::string(255, 'S'), shape);
  add("name-256", 2, std::string(256, 'S'), shape);
  // Bytes above 0x7F are negative where char is signed. The "t" also ends the last hex escape,
  // since it is no hex digit.
  add("name-high-bytes", 2, std::string("Sh\xe9\xff\x80t1"), shape);
}

// A workbook behind a FILEPASS record with the body given (in the clear): the
// globals' formats, a record that stays in the clear, a string table (BIFF8),
// and a sheet named `sheet` over more than one 1024-byte block of the stream,
// then padding after the last record.
std::string lockedWorkbook(const std::string& filePass, bool biff5, const std::string& sheet = "S") {
  const uint16_t version = biff5 ? biffbuild::kVersion5 : biffbuild::kVersion8;
  StreamBuilder s;
  s.bof(biffbuild::kGlobals, biffbuild::kBof8, version).record(0x002F, filePass);
  s.record(0x00E1, Body().u16(1200).str());  // INTERFACEHDR, in the clear
  s.raw(formats(biff5 ? 5 : 8)).boundSheet(sheet, !biff5);
  if (!biff5) s.sst({"locked", "text"});
  s.eof().sheet(biffbuild::kBof8, version);
  for (uint16_t r = 0; r < 70; ++r) s.number(r, 0, r * 0.25);
  if (biff5)
    s.label(1, 1, "locked");
  else
    s.labelSst(1, 1, 1);
  s.formula(2, 1, 3.5).eof().raw(std::string(24, '\0'));
  return s.bytes();
}

// FILEPASS bodies cut short or with sizes that do not hold, and the kinds that
// the reading does not decrypt, each before the same workbook.
void addHostileFilePass(Seeds& seeds) {
  auto cryptoApi = [](uint32_t headerSize, uint32_t keyBits, uint32_t saltSize, uint32_t hashSize) {
    Body b;
    b.u16(1).u16(4).u16(2).u32(0x24).u32(headerSize);
    b.u32(0x24).u32(0).u32(0x6801).u32(0x8004).u32(keyBits).u32(1).u32(0).u32(0);
    b.u32(saltSize).zeros(32).u32(hashSize).zeros(20);
    return b.str();
  };
  const std::pair<const char*, std::string> bodies[] = {
      {"empty", ""},
      {"type-only", Body().u16(1).str()},
      {"xor8-cut", Body().u16(0).u16(0x1234).str()},
      {"rc4-cut", Body().u16(1).u16(1).u16(1).zeros(20).str()},
      {"rc4-version-3-3", Body().u16(1).u16(3).u16(3).zeros(48).str()},
      {"type-2", Body().u16(2).zeros(52).str()},
      {"cryptoapi-header-past-end", cryptoApi(0xFFFF, 128, 16, 20)},
      {"cryptoapi-header-short", cryptoApi(8, 128, 16, 20)},
      {"cryptoapi-key-36", cryptoApi(32, 36, 16, 20)},
      {"cryptoapi-key-256", cryptoApi(32, 256, 16, 20)},
      {"cryptoapi-salt-15", cryptoApi(32, 128, 15, 20)},
      {"cryptoapi-hash-19", cryptoApi(32, 128, 16, 19)},
      {"cryptoapi-wrong-verifier", cryptoApi(32, 128, 16, 20)},
  };
  for (const auto& [name, body] : bodies)
    seeds.add(std::string("filepass-") + name,
              fuzzcase::encode(2, std::string("S"), lockedWorkbook(body, false)));
  seeds.add("filepass-xor5-cut",
            fuzzcase::encode(2, std::nullopt, lockedWorkbook(Body().u16(7).str(), true)));
}

#if CELLSIFT_SEEDS_ENCRYPTED
// Workbooks encrypted by each method, with the default password (which the
// fuzz case tries first), and some with a password that the sheet's name
// carries (the fuzz case tries the name next); a wrong password; an encrypted
// stream cut short.
void addEncrypted(Seeds& seeds) {
  using biffbuild::Cipher;
  using biffbuild::Locking;
  using Mode = fuzzcase::CompleteHooksMode;
  const std::string byDefault = "VelvetSweatshop";
  const std::pair<const char*, Locking> kinds[] = {
      {"xor8", {Cipher::Xor, byDefault}},
      {"xor5", {Cipher::Xor, byDefault, 128, true}},
      {"rc4", {Cipher::Rc4, byDefault}},
      {"cryptoapi128", {Cipher::CryptoApi, byDefault, 128}},
      {"cryptoapi40", {Cipher::CryptoApi, byDefault, 40}},
      {"cryptoapi40-as-0", {Cipher::CryptoApi, byDefault, 0}},
  };
  auto locked = [](const Locking& l, const std::string& sheet) {
    return biffbuild::encrypted(lockedWorkbook(biffbuild::filePassBody(l), l.biff5, sheet), l);
  };
  for (const auto& [name, locking] : kinds) {
    const std::string stream = locked(locking, "S");
    for (const Mode mode : {Mode::Kinds, Mode::All}) {
      fuzzcase::Shape shape;
      shape.hooks = mode;
      seeds.add(std::string("encrypted-") + name + "-hooks" + std::to_string(static_cast<int>(mode)),
                fuzzcase::encode(2, std::string("S"), stream, fuzzcase::kDefaultLimit, shape));
    }
    seeds.add(std::string("encrypted-") + name + "-list", fuzzcase::encode(2, std::nullopt, stream));
    fuzzcase::Shape directory;
    directory.nameSource = fuzzcase::NameSource::Directory;
    seeds.add(std::string("encrypted-") + name + "-directory",
              fuzzcase::encode(2, "", stream, fuzzcase::kDefaultLimit, directory));
    seeds.add(std::string("encrypted-") + name + "-cut",
              fuzzcase::encode(2, std::string("S"), stream.substr(0, stream.size() - 500)));
  }
  // The sheet's name is its password.
  for (const auto& [name, locking] : {std::pair<const char*, Locking>{"rc4", {Cipher::Rc4, "Secret1"}},
                                      {"cryptoapi128", {Cipher::CryptoApi, "Secret1", 128}},
                                      {"xor5", {Cipher::Xor, "Secret1", 128, true}}})
    seeds.add(std::string("encrypted-") + name + "-named-password",
              fuzzcase::encode(2, std::string("Secret1"), locked(locking, "Secret1")));
  seeds.add("encrypted-rc4-wrong-password",
            fuzzcase::encode(2, std::string("S"), locked({Cipher::Rc4, "not given"}, "S")));
}
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: cellsift_fuzz_seeds OUT_DIR [CORPUS_DIR]\n");
    return 2;
  }
  Seeds seeds{argv[1]};
  fs::create_directories(seeds.dir);

  addHostileFilePass(seeds);
#if CELLSIFT_SEEDS_ENCRYPTED
  addEncrypted(seeds);
#endif
  seeds.addCalls("biff8", biff8Workbook(), "Sheet1");
  seeds.add("biff8-second", fuzzcase::encode(2, std::string("Sheet2"), biff8Workbook()));
  seeds.add("biff8-missing", fuzzcase::encode(2, std::string("Nope"), biff8Workbook()));
  seeds.add("biff8-lowmem", fuzzcase::encode(2, std::string("Sheet1"), biff8Workbook(), 2048));
  seeds.addCalls("biff5", biff5Workbook(), "Second");
  seeds.addCalls("biff2", singleSheet(0x0009), "any", false);
  seeds.addCalls("biff3", singleSheet(0x0209), "any", false);
  seeds.addCalls("biff4", singleSheet(0x0409), "any", false);
  seeds.addCalls("sst", sharedStringWorkbook(), "S", false);
  seeds.add("sst-header", fuzzcase::encode(2, std::string("S"), unrecognisedStringHeader()));
  seeds.add("nested", fuzzcase::encode(2, std::string("S"), nestedBlocks()));
  seeds.add("wide", fuzzcase::encode(2, std::string("Wide"), wideSheet()));
  seeds.add("wide-lowmem", fuzzcase::encode(2, std::string("Wide"), wideSheet(), 64 * 1024));
  seeds.addCalls("long-label", longLabel(), "L", false);
  seeds.add("zero-id", fuzzcase::encode(2, std::string("Z"), zeroIdEnd()));
  seeds.add("many-sheets", fuzzcase::encode(2, std::nullopt, manySheets()));
  seeds.add("many-sheets-named", fuzzcase::encode(2, std::string("s259"), manySheets()));
  seeds.add("many-sheets-600", fuzzcase::encode(2, std::nullopt, manySheets(600)));
  seeds.add("bad-mulrk", fuzzcase::encode(2, std::string("M"), badMulrk()));
  seeds.add("long-name", fuzzcase::encode(2, std::string(300, 'n'), biff8Workbook()));
  addShapes(seeds);
  addCompleteReadings(seeds);
  const int built = seeds.count;

  if (argc >= 3 && fs::is_directory(argv[2])) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(argv[2])) {
      if (entry.path().extension() == ".biff") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
      std::ifstream in(path, std::ios::binary);
      const std::string stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const std::string stem = path.stem().string();
      const std::vector<std::string> names = biffrec::sheetNames(stream);
      seeds.add(stem + "-list", fuzzcase::encode(2, std::nullopt, stream));
      if (!names.empty()) {
        seeds.add(stem + "-first", fuzzcase::encode(2, names.front(), stream));
        if (names.size() > 1) seeds.add(stem + "-last", fuzzcase::encode(1, names.back(), stream));
        fuzzcase::Shape second;  // the second sheet (the first of one), named by the directory
        second.nameSource = fuzzcase::NameSource::Directory;
        second.nameIndex = 1;
        seeds.add(stem + "-directory", fuzzcase::encode(2, "", stream, fuzzcase::kDefaultLimit, second));
      }
    }
  }
  std::printf("cellsift_fuzz_seeds: %d built seeds, %d from real streams in %s\n", built, seeds.count - built,
              seeds.dir.string().c_str());
  return 0;
}
