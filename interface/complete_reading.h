// The complete reading: every cell of a sheet with its kind, every text as
// UTF-8, every layout from BIFF2 to BIFF8. It walks the same records with the
// same handlers as the host's call (vokFunction), which never asks for it; a
// program that reads .xls files for itself calls completeEntry through its host.
//
// A call of completeEntry takes the arguments of vokFunction (the stream, and a
// sheet name as UTF-8 bytes, which reads the first sheet of that name, "" as
// any other) or, in place of the name, hooks.sheetPlace; and gives, for a sheet:
//   outputs[0]  numbers: rows x cols doubles, NaN where no number, date, truth
//               value or error is; a date is its serial number, a truth value
//               1 or 0, an error its code (kError*)
//   outputs[1]  texts: rows x cols cell matrix, a UTF-8 string where the kind is
//               kKindText (an empty text is an empty string), empty elsewhere;
//               or, when hooks.text takes the texts, a 0 x 0 cell matrix
//   outputs[2]  kinds: the array that hooks.makeKinds made, rows x cols bytes
//               kept row by row (cell (r, c) at r * cols + c), one kKind* each
//               (a cols x rows uint8 matrix holds them so)
// all three of the sheet's rows and columns (the largest of every kind); and,
// without a sheet name or place, the sheet names as UTF-8 in outputs[1] (n x 1) and in
// outputs[0] (n x 1) 1 where that name is stored in two-byte characters, else
// 0. It prints nothing on the host's console; what it cannot read it raises,
// as vokFunction does, with the messages of biff/messages.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "interface/host_api.h"

namespace cellsift {

// A cell's kind in the kinds output.
enum CellKind : uint8_t {
  kKindEmpty = 0,
  kKindNumber = 1,
  kKindDate = 2,  // a number whose format shows a date or a time: its serial number
  kKindText = 3,
  kKindBool = 4,   // 1 true, 0 false
  kKindError = 5,  // the error's code
  // a number whose format shows elapsed time ([h], [m] or [s]): its serial
  // number, a count of days
  kKindDuration = 6,
};
// The kinds there are: a kinds byte past the last names none.
constexpr uint8_t kKindLast = kKindDuration;

// Excel's error codes, as BOOLERR and FORMULA store them.
enum ErrorCode : uint8_t {
  kErrorNull = 0x00,
  kErrorDiv0 = 0x07,
  kErrorValue = 0x0F,
  kErrorRef = 0x17,
  kErrorName = 0x1D,
  kErrorNum = 0x24,
  kErrorNa = 0x2A,
};

// An error code's text, as Excel shows the error ("#DIV/0!"); null for a code
// that names no error. The one table of them: the command and Python take it.
constexpr const char* errorText(uint32_t code) {
  switch (code) {
    case kErrorNull:
      return "#NULL!";
    case kErrorDiv0:
      return "#DIV/0!";
    case kErrorValue:
      return "#VALUE!";
    case kErrorRef:
      return "#REF!";
    case kErrorName:
      return "#NAME?";
    case kErrorNum:
      return "#NUM!";
    case kErrorNa:
      return "#N/A";
    default:
      return nullptr;
  }
}

// The offsets of the embedded substreams that a call's facts keep (the first ones).
constexpr int kEmbeddedKept = 8;

// What the workbook says of itself, and what the sheet read holds besides its
// cells, filled in by a call.
struct WorkbookFacts {
  int32_t biffVersion;  // 2, 3, 4, 7 or 8 of the globals (or the one sheet); -1 before a BOF
  uint16_t codePage;    // the CODEPAGE record's value; 0 without one
  bool date1904;        // DATEMODE 1: serial numbers count days from 1904-01-01
  // The input ended before the EOF record of the substream the call read last:
  // the sheet given is cut there (what came before it is given, and a record
  // the input ends inside is not read), or, for the sheet list, the globals are.
  bool cut;
  // The substreams inside the sheet read (an embedded chart: a BOF ... EOF pair
  // among its records), passed over, since their cached values are no cells of
  // the sheet: how many, and the stream offsets of the first ones' BOF records.
  int32_t embeddedCount;
  int32_t embeddedOffsets[kEmbeddedKept];
};
// (An encrypted workbook, with its FILEPASS record, is refused: kEncryptedMessage,
// unless CompleteHooks::decrypted says that its bodies are in the clear.)

// A record that says what a sheet holds beyond its values (a formula, a merged
// range, a note, a link, a row's or a column's flags) or what its formulas name
// (the sheet list, the external sheets and books, the defined names), as the
// details hook takes it: read in the workbook globals, or in the sheet read.
struct DetailRecord {
  uint16_t id;
  int32_t biffVersion;  // its layout's version: 2, 3, 4, 7 or 8 (by its ID in a stream read so)
  bool globals;         // it lies in the workbook globals, not in the sheet read
  const uint8_t* body;  // the body, as far as the input holds it
  uint32_t length;
  const uint8_t* next;  // the stream after the record (its CONTINUE records)
  uint32_t nextLength;
};

struct CompleteHooks {
  void* context;
  // A fresh array of the call with room for rows x cols bytes, all 0 (its data
  // is *bytes), or null; made once, for a sheet.
  vxArray* (*makeKinds)(void* context, size_t rows, size_t cols, uint8_t** bytes);
  // BIFF2-7 texts are bytes of the workbook's code page: writes the UTF-8 of
  // `count` of them to `out`, at most `capacity` bytes and no terminator, and
  // returns the bytes written. Null: the bytes are read as Latin-1.
  size_t (*decode)(void* context, uint16_t codePage, const uint8_t* bytes, size_t count, char* out,
                   size_t capacity);
  WorkbookFacts* facts;  // filled in when not null
  // Null: the texts are outputs[1], a cell matrix of strings. Set: each text
  // cell's UTF-8 (`bytes` of them, also NUL-terminated) is handed to it once,
  // in no set order, under the cells' first-writer rule, instead of a string
  // of the host's; outputs[1] is then an empty (0 x 0) cell matrix. It must
  // not fail: it runs inside the call.
  void (*text)(void* context, size_t row, size_t col, const char* utf8, size_t bytes);
  // The sheet to read, by its place in the sheet list: 1 the first; 0: none
  // (the name input says which, or the call gives the sheet list). A call with
  // a place takes no name. A file without a sheet list gives its one sheet.
  uint32_t sheetPlace;
  // The records walked by the general walk alone, the fast walks (biff/fast_walk.h)
  // off: for the tests that compare the two; false, the default, walks them fast.
  bool generalWalk;
  // The record bodies after FILEPASS are decrypted already (the caller did it in
  // place): FILEPASS is passed over as any record the reading has no use for.
  // False: the workbook is refused as encrypted.
  bool decrypted;
  // For a caller that shows cells as their number formats do (all three may be null):
  // each FORMAT record's index and string as UTF-8 (`bytes` of them), as the
  // sheet's formats are read (a later one of an index replaces it);
  void (*format)(void* context, uint16_t index, const char* utf8, size_t bytes);
  // once they are read, before any cell is stored: each XF's format index, in
  // the XFs' order; true to have each cell's XF given (makeXfs), which they are
  // also where some XF's format shows elapsed time (a duration is shown in its
  // format's own form);
  bool (*xfFormats)(void* context, const uint16_t* formats, size_t count);
  // then the caller's room for rows x cols XF indexes, all 0, or null: asked
  // once, with the grids; each number's cell (r, c) at r * cols + c gets the
  // XF its record named. It must outlive the call.
  uint16_t* (*makeXfs)(void* context, size_t rows, size_t cols);
  // Null: the records of a sheet's details are passed over. Set: each is handed
  // to it once, in stream order, the globals' in the directory pass, the sheet's
  // in the fill pass (biff/record_table.h, its Details rows, FORMULA and
  // BOUNDSHEET); it keeps what it needs, since the bytes are the call's. It must
  // not fail: it runs inside the call.
  void (*details)(void* context, const DetailRecord& record) = nullptr;
};

// The hooks of the calls of completeEntry made on this thread from now on, and
// those they replace; CompleteHooksScope sets them for a scope.
const CompleteHooks* setCompleteHooks(const CompleteHooks* hooks);

// The hooks of the calls of completeEntry made on this thread while it lives;
// however the scope is left (a return, an exception), the hooks before it come
// back. The hooks must outlive it.
class CompleteHooksScope {
 public:
  explicit CompleteHooksScope(const CompleteHooks& hooks) : before_(setCompleteHooks(&hooks)) {}
  ~CompleteHooksScope() { setCompleteHooks(before_); }
  CompleteHooksScope(const CompleteHooksScope&) = delete;
  CompleteHooksScope& operator=(const CompleteHooksScope&) = delete;

 private:
  const CompleteHooks* before_;
};

// The host's entry, for the complete reading; outputCount up to 3.
void completeEntry(int outputCount, vxArray* outputs[], int inputCount, const vxArray* inputs[]);

// The exact reading, as vokFunction gives it, by the general walk alone: for
// the tests that compare the fast walks with it.
void generalWalkEntry(int outputCount, vxArray* outputs[], int inputCount, const vxArray* inputs[]);

}  // namespace cellsift
