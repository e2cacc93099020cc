// The record table: every record kind that the walk reads or that is spoken of,
// one row each, and what the code knows of it.
//
//   constant    the ID's name in code: kRecord<constant>
//   id          the record ID
//   handler     the function of biff/record_handlers.h that the general walk
//               calls, or nullptr: the record is passed over by its length
//   fast        its kind in the fast walks (biff/fast_walk.cpp): a cell kind
//               taken there; HandBack, handed back to the general walk; None,
//               a handled record hands back and any other is passed over
//   extent      the shortest body the extent pass's fast walk takes
//   fill        the shortest body the fill pass's fast walk takes (kGeneralOnly:
//               never taken there)
//   reading     Both: the handler runs in the exact and the complete reading;
//               Complete: only in the complete reading (interface/complete_reading.h),
//               and the exact reading passes the record over
//
// The record IDs' constants, the dispatcher's index (biff/dispatcher.cpp) and
// the fast walks' kind tables (biff/fast_walk.cpp) are made from it, through
// kRecordRows (biff/record_handlers.h). A new record kind is a row here and its
// handler in biff/record_handlers.h.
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

constexpr uint32_t kGeneralOnly = 0x10000;  // above every body length

// Which readings run a record's handler.
enum class Reading : uint8_t { Both, Complete };

// clang-format off
#define CELLSIFT_RECORD_TABLE(X)                                                        \
  /* constant     id      handler            fast      extent fill          reading */  \
  X(Biff2Integer, 0x0002, handleBiff2Cell,   None,     0,     0,            Complete)   \
  X(Biff2Number,  0x0003, handleBiff2Cell,   None,     0,     0,            Complete)   \
  X(Biff2Label,   0x0004, handleBiff2Cell,   None,     0,     0,            Complete)   \
  X(Biff2BoolErr, 0x0005, handleBiff2Cell,   None,     0,     0,            Complete)   \
  X(FormulaBiff2, 0x0006, handleFormula,     Formula,  4,     14,           Both)       \
  X(Biff2String,  0x0007, handleString,      None,     0,     0,            Complete)   \
  X(BofBiff2,     0x0009, handleBof,         None,     0,     0,            Both)       \
  X(Eof,          0x000A, handleEof,         None,     0,     0,            Both)       \
  X(FormatBiff2,  0x001E, handleFormat,      None,     0,     0,            Complete)   \
  X(DateMode,     0x0022, handleDateMode,    None,     0,     0,            Complete)   \
  X(FilePass,     0x002F, handleFilePass,    None,     0,     0,            Complete)   \
  X(Continue,     0x003C, nullptr,           None,     0,     0,            Both)       \
  X(CodePage,     0x0042, handleCodePage,    None,     0,     0,            Complete)   \
  X(XfBiff2,      0x0043, handleXf,          None,     0,     0,            Complete)   \
  X(Ixfe,         0x0044, handleIxfe,        None,     0,     0,            Complete)   \
  X(BoundSheet,   0x0085, handleBoundSheet,  None,     0,     0,            Both)       \
  X(SheetHeader,  0x008F, handleSheetHeader, None,     0,     0,            Complete)   \
  X(MulRk,        0x00BD, handleMulRk,       MulRk,    6,     6,            Both)       \
  X(RString,      0x00D6, handleLabel,       None,     0,     0,            Complete)   \
  X(Xf,           0x00E0, handleXf,          None,     0,     0,            Complete)   \
  X(Sst,          0x00FC, handleSst,         None,     0,     0,            Both)       \
  X(LabelSst,     0x00FD, handleLabelSst,    LabelSst, 4,     10,           Both)       \
  X(Number,       0x0203, handleNumber,      Number,   4,     14,           Both)       \
  X(Label,        0x0204, handleLabel,       Label,    4,     kGeneralOnly, Both)       \
  X(BoolErr,      0x0205, handleBoolErr,     None,     0,     0,            Complete)   \
  X(FormulaBiff3, 0x0206, handleFormula,     Formula,  4,     14,           Both)       \
  X(String,       0x0207, handleString,      None,     0,     0,            Complete)   \
  X(BofBiff3,     0x0209, handleBof,         None,     0,     0,            Both)       \
  X(XfBiff3,      0x0243, handleXf,          None,     0,     0,            Complete)   \
  X(Rk,           0x027E, handleRk,          Rk,       4,     10,           Both)       \
  X(FormulaBiff4, 0x0406, handleFormula,     Formula,  4,     14,           Both)       \
  X(BofBiff4,     0x0409, handleBof,         None,     0,     0,            Both)       \
  X(Format,       0x041E, handleFormat,      None,     0,     0,            Complete)   \
  X(XfBiff4,      0x0443, handleXf,          None,     0,     0,            Complete)   \
  X(BofBiff5,     0x0809, handleBof,         None,     0,     0,            Both)       \
  X(Begin,        0x1033, nullptr,           HandBack, 0,     0,            Both)       \
  X(End,          0x1034, nullptr,           HandBack, 0,     0,            Both)
// clang-format on

#define CELLSIFT_RECORD_ID(constant, id, ...) constexpr uint16_t kRecord##constant = id;
CELLSIFT_RECORD_TABLE(CELLSIFT_RECORD_ID)
#undef CELLSIFT_RECORD_ID

constexpr uint16_t kMaxBodyLength = 8225;  // longest body a record header may declare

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
