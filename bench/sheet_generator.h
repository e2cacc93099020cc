// Generates BIFF8 workbook streams of a fixed, realistic shape for the
// benchmarks and for the comparison with other readers.
//
// One worksheet "Sheet1" of `rows` x `cols` cells, drawn cell by cell from a
// seeded generator:
//   ~59% RK numbers (integers, hundredths and short doubles); consecutive RK
//        cells of a row go into one MULRK record, a lone one into an RK record
//   ~19% NUMBER records (doubles that RK cannot hold)
//   ~20% LABELSST records naming strings of the shared string table
//    ~1% FORMULA records (a constant formula with its cached numeric result)
//    ~1% blank
// The shared string table is written as an SST record carried on by CONTINUE
// records at the 8224-byte body limit; a string that does not fit is cut there
// and continued after the CONTINUE's option byte, as Excel writes it.
//
// The workbook globals carry what other readers expect to find (CODEPAGE,
// WINDOW1, FONT, XF, STYLE, BOUNDSHEET) and the sheet a DIMENSIONS and a
// WINDOW2 record, so that the same stream, put into a compound file, opens in
// the usual spreadsheet programs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sheetgen {

struct Shape {
  uint32_t rows = 65536;  // 1..65536
  uint32_t cols = 160;    // 1..256
  uint64_t seed = 0x5EED5EEDULL;
  // true: strings are cut at a record end and continued after an option byte;
  // false: every CONTINUE record begins at a string boundary.
  bool cutStrings = true;
  uint32_t cellsPerUniqueString = 4;  // text cells per distinct shared string
};

// What a complete reader of the generated sheet must find.
struct Facts {
  uint64_t cells = 0;         // rows x cols
  uint64_t numberCells = 0;   // RK, MULRK entries, NUMBER and FORMULA
  uint64_t rkCells = 0;       // of them in RK or MULRK records
  uint64_t mulrkRecords = 0;  // MULRK records
  uint64_t rkRecords = 0;     // lone RK records
  uint64_t doubleCells = 0;   // NUMBER records
  uint64_t formulaCells = 0;  // FORMULA records
  uint64_t textCells = 0;     // LABELSST records
  uint64_t blankCells = 0;
  uint64_t uniqueStrings = 0;                 // strings in the shared string table
  uint64_t stringBytes = 0;                   // characters of all distinct strings
  uint64_t textCellBytes = 0;                 // characters of the texts of all text cells
  uint64_t continueRecords = 0;               // CONTINUE records of the table
  uint64_t cutStrings = 0;                    // strings cut at a record end
  uint32_t numericRows = 0, numericCols = 0;  // extent of the numeric cells (max + 1)
  uint32_t textRows = 0, textCols = 0;        // extent of the text cells (max + 1)
  double numberSum = 0;  // sum of all numbers in stream order (other orders differ in the last bits)
  uint64_t streamBytes = 0;
};

struct Workbook {
  std::vector<uint8_t> stream;  // the BIFF8 workbook stream
  Facts facts;
};

// Throws std::invalid_argument for a shape outside the limits above.
Workbook generate(const Shape& shape);

// rows for a target cell count with the default 160 columns: 0.1M, 1M, 10M.
uint32_t rowsForCells(uint64_t cells, uint32_t cols = 160);

}  // namespace sheetgen
