// The record table: every record kind that the walk reads or that is spoken of,
// one row each, and what the code knows of it.
//
//   constant    the ID's name in code: kRecord<constant>
//   id          the record ID
//   name        the record's name, as notes and dumps print it
//   handler     the function of biff/record_handlers.h that the general walk
//               calls, or nullptr: the record is passed over by its length
//   fast        its kind in the fast walks (biff/fast_walk.cpp): a cell kind
//               taken there; HandBack, handed back to the general walk; None,
//               a handled record hands back and any other is passed over
//   extent      the shortest body the extent pass's fast walk takes
//   fill        the shortest body the fill pass's fast walk takes (kGeneralOnly:
//               never taken there)
//   holds       what a cell of this kind holds, for records that are cells
//   runsIn      Both: the handler runs in the exact and the complete reading;
//               Complete: only in the complete reading (interface/complete_reading.h),
//               and the exact reading passes the record over; Details: only in
//               the complete reading with its details hook set (a sheet's
//               formulas, merged ranges, flags, notes and links), passed over
//               by every other reading and by the fast walks of those
//
// The dispatcher (biff/dispatcher.cpp) and the fast walks' kind table are made
// from it; the fuzz target takes its record names and which records are cells
// from it too (recordInfo). A new record kind is a row here and
// its handler in biff/record_handlers.h.
#pragma once

#include <cstdint>

namespace cellsift {

// The fast walks' kinds of record.
enum class FastKind : uint8_t {
  None,      // no kind of its own: handed back when it has a handler, passed over when not
  PassOver,  // passed over by its length
  Number,    // a double at offset 6 (NUMBER)
  Formula,   // a FORMULA's result at offset 6: a Number in the exact reading, handed back in the complete one
  Rk,        // an RK value at offset 6
  MulRk,     // a list of RK values
  LabelSst,  // a shared string's index at offset 6
  Label,     // a text in the record
  HandBack,  // always handed back to the general walk
  Count,
};

// What a cell record holds.
enum class CellValue : uint8_t {
  None,           // not a cell
  Number,         // a number
  WholeNumber,    // a 16-bit whole number
  FormulaResult,  // a formula's cached result: a number, or a text, truth value or error
  Text,           // a text in the record
  SharedText,     // a text of the shared string table
  RichText,       // a text with formatting runs
  TruthOrError,   // a truth value or an error code
  FormulaText,    // a formula's text result, after its FORMULA record
};

constexpr uint32_t kGeneralOnly = 0x10000;  // above every body length

// Which readings run a record's handler.
enum class RunsIn : uint8_t { Both, Complete, Details };

// clang-format off
#define CELLSIFT_RECORD_TABLE(X)                                                                                           \
  /* constant      id      name              handler            fast      extent fill          holds          runsIn */   \
  X(Biff2Integer,  0x0002, "BIFF2 INTEGER",  handleBiff2Cell,   None,     0,     0,            WholeNumber,   Complete)   \
  X(Biff2Number,   0x0003, "BIFF2 NUMBER",   handleBiff2Cell,   None,     0,     0,            Number,        Complete)   \
  X(Biff2Label,    0x0004, "BIFF2 LABEL",    handleBiff2Cell,   None,     0,     0,            Text,          Complete)   \
  X(Biff2BoolErr,  0x0005, "BIFF2 BOOLERR",  handleBiff2Cell,   None,     0,     0,            TruthOrError,  Complete)   \
  X(FormulaBiff2,  0x0006, "FORMULA",        handleFormula,     Formula,  4,     14,           FormulaResult, Both)       \
  X(Biff2String,   0x0007, "BIFF2 STRING",   handleString,      None,     0,     0,            FormulaText,   Complete)   \
  X(Biff2Row,      0x0008, "BIFF2 ROW",      handleDetail,      None,     0,     0,            None,          Details)    \
  X(BofBiff2,      0x0009, "BOF",            handleBof,         None,     0,     0,            None,          Both)       \
  X(Eof,           0x000A, "EOF",            handleEof,         None,     0,     0,            None,          Both)       \
  X(ExternSheet,   0x0017, "EXTERNSHEET",    handleDetail,      None,     0,     0,            None,          Details)    \
  X(Name,          0x0018, "NAME",           handleDetail,      None,     0,     0,            None,          Details)    \
  X(Note,          0x001C, "NOTE",           handleDetail,      None,     0,     0,            None,          Details)    \
  X(FormatBiff2,   0x001E, "FORMAT",         handleFormat,      None,     0,     0,            None,          Complete)   \
  X(Biff2Array,    0x0021, "BIFF2 ARRAY",    handleDetail,      None,     0,     0,            None,          Details)    \
  X(DateMode,      0x0022, "DATEMODE",       handleDateMode,    None,     0,     0,            None,          Complete)   \
  X(ExternName,    0x0023, "EXTERNNAME",     handleDetail,      None,     0,     0,            None,          Details)    \
  X(FilePass,      0x002F, "FILEPASS",       handleFilePass,    None,     0,     0,            None,          Complete)   \
  X(Biff2Table,    0x0036, "BIFF2 TABLE",    handleDetail,      None,     0,     0,            None,          Details)    \
  X(Continue,      0x003C, "CONTINUE",       nullptr,           None,     0,     0,            None,          Both)       \
  X(CodePage,      0x0042, "CODEPAGE",       handleCodePage,    None,     0,     0,            None,          Complete)   \
  X(XfBiff2,       0x0043, "XF",             handleXf,          None,     0,     0,            None,          Complete)   \
  X(Ixfe,          0x0044, "IXFE",           handleIxfe,        None,     0,     0,            None,          Complete)   \
  X(Obj,           0x005D, "OBJ",            handleDetail,      None,     0,     0,            None,          Details)    \
  X(ColInfo,       0x007D, "COLINFO",        handleDetail,      None,     0,     0,            None,          Details)    \
  X(BoundSheet,    0x0085, "BOUNDSHEET",     handleBoundSheet,  None,     0,     0,            None,          Both)       \
  X(SheetHeader,   0x008F, "SHEETHEADER",    handleSheetHeader, None,     0,     0,            None,          Complete)   \
  X(MulRk,         0x00BD, "MULRK",          handleMulRk,       MulRk,    6,     6,            Number,        Both)       \
  X(RString,       0x00D6, "RSTRING",        handleLabel,       None,     0,     0,            RichText,      Complete)   \
  X(Xf,            0x00E0, "XF",             handleXf,          None,     0,     0,            None,          Complete)   \
  X(MergedCells,   0x00E5, "MERGEDCELLS",    handleDetail,      None,     0,     0,            None,          Details)    \
  X(Sst,           0x00FC, "SST",            handleSst,         None,     0,     0,            None,          Both)       \
  X(LabelSst,      0x00FD, "LABELSST",       handleLabelSst,    LabelSst, 4,     10,           SharedText,    Both)       \
  X(SupBook,       0x01AE, "SUPBOOK",        handleDetail,      None,     0,     0,            None,          Details)    \
  X(Txo,           0x01B6, "TXO",            handleDetail,      None,     0,     0,            None,          Details)    \
  X(HLink,         0x01B8, "HLINK",          handleDetail,      None,     0,     0,            None,          Details)    \
  X(Number,        0x0203, "NUMBER",         handleNumber,      Number,   4,     14,           Number,        Both)       \
  X(Label,         0x0204, "LABEL",          handleLabel,       Label,    4,     kGeneralOnly, Text,          Both)       \
  X(BoolErr,       0x0205, "BOOLERR",        handleBoolErr,     None,     0,     0,            TruthOrError,  Complete)   \
  X(FormulaBiff3,  0x0206, "FORMULA",        handleFormula,     Formula,  4,     14,           FormulaResult, Both)       \
  X(String,        0x0207, "STRING",         handleString,      None,     0,     0,            FormulaText,   Complete)   \
  X(Row,           0x0208, "ROW",            handleDetail,      None,     0,     0,            None,          Details)    \
  X(BofBiff3,      0x0209, "BOF",            handleBof,         None,     0,     0,            None,          Both)       \
  X(NameBiff3,     0x0218, "NAME",           handleDetail,      None,     0,     0,            None,          Details)    \
  X(Array,         0x0221, "ARRAY",          handleDetail,      None,     0,     0,            None,          Details)    \
  X(ExternName3,   0x0223, "EXTERNNAME",     handleDetail,      None,     0,     0,            None,          Details)    \
  X(Table,         0x0236, "TABLE",          handleDetail,      None,     0,     0,            None,          Details)    \
  X(XfBiff3,       0x0243, "XF",             handleXf,          None,     0,     0,            None,          Complete)   \
  X(Rk,            0x027E, "RK",             handleRk,          Rk,       4,     10,           Number,        Both)       \
  X(FormulaBiff4,  0x0406, "FORMULA",        handleFormula,     Formula,  4,     14,           FormulaResult, Both)       \
  X(BofBiff4,      0x0409, "BOF",            handleBof,         None,     0,     0,            None,          Both)       \
  X(Format,        0x041E, "FORMAT",         handleFormat,      None,     0,     0,            None,          Complete)   \
  X(XfBiff4,       0x0443, "XF",             handleXf,          None,     0,     0,            None,          Complete)   \
  X(ShrFmla,       0x04BC, "SHRFMLA",        handleDetail,      None,     0,     0,            None,          Details)    \
  X(HLinkTooltip,  0x0800, "HLINKTOOLTIP",   handleDetail,      None,     0,     0,            None,          Details)    \
  X(BofBiff5,      0x0809, "BOF",            handleBof,         None,     0,     0,            None,          Both)       \
  X(Begin,         0x1033, "BEGIN",          nullptr,           HandBack, 0,     0,            None,          Both)       \
  X(End,           0x1034, "END",            nullptr,           HandBack, 0,     0,            None,          Both)
// clang-format on

#define CELLSIFT_RECORD_ID(constant, id, ...) constexpr uint16_t kRecord##constant = id;
CELLSIFT_RECORD_TABLE(CELLSIFT_RECORD_ID)
#undef CELLSIFT_RECORD_ID

constexpr uint16_t kMaxBodyLength = 8225;  // longest body a record header may declare

// A row of the table without its handler, for code outside the plug-in's walk.
struct RecordInfo {
  uint16_t id;
  const char* name;
  FastKind fast;
  uint32_t extentBody;
  uint32_t fillBody;
  CellValue holds;
  RunsIn runsIn;
};

#define CELLSIFT_RECORD_INFO(constant, id, name, handler, fast, extent, fill, holds, runsIn) \
  RecordInfo{id, name, FastKind::fast, extent, fill, CellValue::holds, RunsIn::runsIn},
inline constexpr RecordInfo kRecordInfo[] = {CELLSIFT_RECORD_TABLE(CELLSIFT_RECORD_INFO)};
#undef CELLSIFT_RECORD_INFO

// The row of an ID, or null when the table does not list it.
constexpr const RecordInfo* recordInfo(uint16_t id) {
  for (const RecordInfo& row : kRecordInfo) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

// The record's name, or null.
constexpr const char* recordName(uint16_t id) {
  const RecordInfo* row = recordInfo(id);
  return row != nullptr ? row->name : nullptr;
}

// True for the fast kinds that are cells, read by the exact reading.
constexpr bool isCellKind(FastKind kind) {
  return kind == FastKind::Number || kind == FastKind::Formula || kind == FastKind::Rk ||
         kind == FastKind::MulRk || kind == FastKind::LabelSst || kind == FastKind::Label;
}

// True for the cell kinds that go to the numeric grid; the others go to the text grid.
constexpr bool isNumericKind(FastKind kind) {
  return kind == FastKind::Number || kind == FastKind::Formula || kind == FastKind::Rk ||
         kind == FastKind::MulRk;
}

constexpr bool isBofRecord(uint16_t id) {
  return id == kRecordBofBiff2 || id == kRecordBofBiff3 || id == kRecordBofBiff4 || id == kRecordBofBiff5;
}

// A BOF of BIFF5's ID whose body is shorter than BIFF5's 8 bytes (BIFF3 and 4
// give theirs 6) and whose version word is neither BIFF5's (0x0500) nor BIFF8's
// (0x0600) names no version; bofVersion takes it for BIFF5. The complete reading
// reads such a stream as one BIFF2-4 sheet, each record by its ID, the ID that
// BIFF2-4 give every cell record its own layout by.
constexpr bool bofNamesNoVersion(uint16_t id, uint16_t bodyLength, uint16_t versionWord) {
  return id == kRecordBofBiff5 && bodyLength < 8 && versionWord != 0x0500 && versionWord != 0x0600;
}

// The BIFF version a BOF record gives: 2, 3, 4, 7 (BIFF5 and BIFF7) or 8 (version word 0x0600).
constexpr int32_t bofVersion(uint16_t id, uint16_t versionWord) {
  if (versionWord == 0x0600) return 8;
  if (id == kRecordBofBiff2) return 2;
  if (id == kRecordBofBiff3) return 3;
  if (id == kRecordBofBiff4) return 4;
  return 7;
}

}  // namespace cellsift
