// The one record of everything a call learns while it walks a workbook stream,
// and the operations on it as a whole: reset, release and the format error.
#pragma once

#include <cstdint>

#include "host/host_api.h"

// Which walk over the stream is under way; it only moves forward.
//
//   Directory --EOF--> Extent --EOF, grids made--> Fill --EOF--> stop
//       |                 `--EOF, nothing to fill--> stop
//       `--EOF, sheet list or no sheet--> stop
enum class ParsePass : uint8_t {
  Directory,  // from position 0 to the first EOF: the workbook globals, or a whole BIFF2-4 sheet
  Extent,     // the chosen sheet, measuring the used rows and columns
  Fill,       // the chosen sheet again, storing every value
};

// What a record handler (and handleRecord) tells the record loop.
enum class RecordResult : uint8_t {
  Continue,  // the cursor stands at the next record header to read
  Stop,      // the parse is over; the outputs are handed over
};

constexpr int kSheetNameCapacity = 256;  // bytes of requestedSheet, terminator included
constexpr int kMaxSheets = 256;          // slots of sheetNames

struct ParseState {
  // Input and cursor
  const uint8_t* data;  // first input byte; read in place, never written or freed
  int32_t dataLength;   // number of input bytes
  int32_t position;     // offset of the next byte to read; outside 0..dataLength every read fails

  // Substream and walk
  int32_t biffVersion;     // 2, 3, 4, 7 or 8 from the last BOF; -1 before the first
  uint16_t substreamType;  // substream type of the last BOF; 5 is the workbook globals
  bool awaitingBof;        // from the end of the directory pass to the next BOF: bad headers stop quietly
  ParsePass pass;          // the current walk
  int32_t nestingDepth;    // BEGIN blocks open
  bool countsSubstreams;   // the sheet passes start at a workbook sheet's BOF: embedded substreams are passed
                           // over
  int32_t substreamsOpen;  // BOFs without their EOF in this sheet pass: 1 is the sheet's own

  // Request and workbook globals
  char requestedSheet[kSheetNameCapacity];  // zero-terminated; empty means no sheet was asked for
  int32_t sheetOffset;                      // stream position of the requested sheet's BOF; 0 = not found
  char* sheetNames[kMaxSheets];             // owned names in BOUNDSHEET order; slots < sheetCount are valid
  int32_t sheetCount;                       // names stored
  char** sstSlots;                          // owned slot list of the shared strings, or null
  uint64_t* sstPresent;                     // owned bit per slot, set when the slot holds a text; or null
  int32_t sstSlotCount;                     // slots in sstSlots; each empty or a text in sstChunks
  uint8_t* sstChunks;       // owned chain of blocks holding the texts back to back, newest first
  int32_t sstChunkUsed;     // bytes of the newest chunk in use, its link included
  int32_t sstChunkSize;     // bytes of the newest chunk
  bool stringHeaderWarned;  // the unrecognised string header warning was printed

  // Cell extents (rows and columns from 0; -1 = no cell of that kind)
  int32_t numericMaxRow;  // largest row of a numeric cell
  int32_t numericMaxCol;  // largest column of a numeric cell
  int32_t textMaxRow;     // largest row of a text cell
  int32_t textMaxCol;     // largest column of a text cell

  // Outputs and occupancy map
  HostArray numericOut;  // first output: real double matrix, or null
  double* numericData;   // element storage of numericOut, column by column, or null
  int32_t numericRows;   // rows of numericOut
  int32_t numericCols;   // columns of numericOut
  HostArray textOut;     // second output: cell matrix of strings, or null
  int32_t textRows;      // rows of textOut
  int32_t textCols;      // columns of textOut
  uint8_t* cellMap;      // owned occupancy map, row by row: 0, 'n' or 't'; or null
  int32_t mapRows;       // rows of cellMap; -1 before it is sized
  int32_t mapCols;       // columns of cellMap; -1 before it is sized

  // Shared-string cells kept for the end of the fill pass (see cells/grids.h)
  uint32_t* textRuns;      // owned: per column, LABELSST count (extent pass), then next free entry; or null
  int32_t textRunColumns;  // columns that textRuns covers
  uint64_t* pendingTexts;  // owned: (row << 32 | string index) per LABELSST cell, by column; or null
};

// The record of the process. Calls must not overlap.
extern ParseState parseState;

constexpr const char* kFormatErrorId = "Corvane:gridfetch:FormatError";
constexpr const char* kReadErrorFormat = "Unknown error reading from file (%d).\n";

void resetState(ParseState& state);
void releaseState(ParseState& state);
// Frees the shared-string cells still waiting for the end of the fill pass.
void releasePendingTexts(ParseState& state);

// Composes the message, releases the state and raises the host error.
[[noreturn]] void raiseFormatError(ParseState& state, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
