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

// More directory entries than one byte can count, named s0 to s259, with no sheet substream after
// the globals.
std::string manySheets() {
  StreamBuilder s;
  s.bof();
  for (int i = 0; i < 260; ++i) s.boundSheet("s" + std::to_string(i), true, 0, 4);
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: cellsift_fuzz_seeds OUT_DIR [CORPUS_DIR]\n");
    return 2;
  }
  Seeds seeds{argv[1]};
  // Must come before the first add, because opening a file does not create its directory.
  fs::create_directories(seeds.dir);

  seeds.addCalls("biff8", biff8Workbook(), "Sheet1");
  seeds.add("biff8-second", fuzzcase::encode(2, std::string("Sheet2"), biff8Workbook()));
  seeds.add("biff8-missing", fuzzcase::encode(2, std::string("Nope"), biff8Workbook()));
  seeds.add("biff8-lowmem", fuzzcase::encode(2, std::string("Sheet1"), biff8Workbook(), 2048));
  seeds.addCalls("biff5", biff5Workbook(), "Second");
  // A single-sheet stream has no directory to hold a name, so the one passed here is arbitrary.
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
  seeds.add("bad-mulrk", fuzzcase::encode(2, std::string("M"), badMulrk()));
  seeds.add("long-name", fuzzcase::encode(2, std::string(300, 'n'), biff8Workbook()));
  addShapes(seeds);
  const int built = seeds.count;

  // The corpus is optional: an argument that is no directory is passed over and the built seeds
  // alone are written.
  if (argc >= 3 && fs::is_directory(argv[2])) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(argv[2])) {
      if (entry.path().extension() == ".biff") files.push_back(entry.path());
    }
    // Directory order is unspecified; sorting keeps each seed's number the same from run to run.
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
      std::ifstream in(path, std::ios::binary);
      const std::string stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const std::string stem = path.stem().string();
      // Names come from the whole stream, before add cuts it, so a seed can name a sheet whose
      // records lie past the cut.
      const std::vector<std::string> names = biffrec::sheetNames(stream);
      seeds.add(stem + "-list", fuzzcase::encode(2, std::nullopt, stream));
      if (!names.empty()) {
        seeds.add(stem + "-first", fuzzcase::encode(2, names.front(), stream));
        // With one sheet the last is also the first, which already has its seed.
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
