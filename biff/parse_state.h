// The one record of everything a call learns while it walks a workbook stream.
// Its operations as a whole (reset, release, the format error) are in
// biff/state_lifecycle.h; this header holds only the record, so that every
// room of the plug-in can see it without depending on those.
#pragma once

#include <cstdint>

#include "cells/cell_store.h"
#include "interface/complete_reading.h"
#include "interface/host_api.h"

namespace cellsift {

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

constexpr int kSheetNameCapacity = 256;  // bytes of the exact reading's request, terminator included
// Bytes of requestedSheet: the complete reading's request holds any sheet name's UTF-8 whole (up to 255
// characters of up to three bytes each), and one byte more, so that a longer name, cut, matches none.
constexpr int kRequestCapacity = 3 * 255 + 2;
constexpr int kMaxSheets = 256;  // slots of sheetNames

struct ParseState {
  // The call
  int32_t outputCount;            // outputs asked for: 0, 1 or 2 (texts are gathered only for 2)
  const CompleteHooks* complete;  // the complete reading's hooks (interface/complete_reading.h), or null
  bool generalWalk;               // the fast walks (biff/fast_walk.h) off: every record by handleRecord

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
  bool inputCut;           // the complete reading: the input ended before this pass's EOF

  // Request and workbook globals
  // The sheet name asked for, zero-terminated; in the exact reading, empty means no sheet was asked for.
  char requestedSheet[kRequestCapacity];
  // The complete reading's request: the sheet's place in the list (from 1; 0: none), or a name, "" too, in
  // requestedSheet; the first sheet of that name gives its place when the directory meets it.
  uint32_t askedPlace;
  bool nameAsked;
  int32_t sheetOffset;            // stream position of the requested sheet's BOF; 0: none, or listed at 0
  char* sheetNames[kMaxSheets];   // owned names in BOUNDSHEET order; slots < sheetCount are valid
  int32_t sheetCount;             // names stored
  bool sheetTwoByte[kMaxSheets];  // the complete reading: that name is stored in two-byte characters
  char** moreSheetNames;          // the complete reading: owned names past the first kMaxSheets; or null
  bool* moreSheetTwoByte;         // ... and for each, whether it is stored in two-byte characters; or null
  int32_t moreSheetCount;         // names in moreSheetNames
  int32_t moreSheetCapacity;      // slots of moreSheetNames and moreSheetTwoByte
  char** sstSlots;                // owned slot list of the shared strings, or null
  // Owned bit per slot, set when the slot holds a text; or null. The fill pass asks it
  // for every shared-string cell: a table of millions of slots is far larger than the
  // caches, its bits 64 times smaller, and a cell whose string is not stored needs no slot.
  uint64_t* sstPresent;
  int32_t sstSlotCount;     // slots in sstSlots; each empty or a text in sstChunks
  uint8_t* sstChunks;       // owned chain of blocks holding the texts back to back, newest first
  int32_t sstChunkUsed;     // bytes of the newest chunk in use, its link included
  int32_t sstChunkSize;     // bytes of the newest chunk
  bool stringHeaderWarned;  // the unrecognised string header warning was printed

  // The complete reading's workbook facts, formats and pending cells (the exact reading leaves them be)
  int32_t globalsVersion;  // the workbook globals' BIFF version, once their BOF is read; -1 before
  bool layoutsById;        // the last BOF named no version: each BIFF2-4 record's ID gives its layout
  uint16_t codePage;       // the CODEPAGE record's value; 0 before one
  bool date1904;           // DATEMODE 1
  bool biff4Workbook;      // the first BOF opens BIFF4 workbook globals, which hold the sheets' substreams
  uint16_t* xfFormats;     // owned: each XF record's format index, in order; or null
  int32_t xfCount;         // XF records read
  int32_t xfCapacity;      // slots of xfFormats
  uint64_t* formatBits;    // owned: 2 x 65536 bits: a FORMAT record gave that index; it shows a date; or null
  int32_t formatCount;     // FORMAT records read (BIFF2-4 number them by their order)
  uint8_t* xfKinds;        // owned: each XF's kKind (number, date, duration), made with the grids; or null
  bool xfDates;            // some XF of xfKinds is a date or a duration
  bool xfDurations;        // some XF of xfKinds is a duration
  uint16_t ixfe;           // BIFF2: the XF index that an IXFE record gives the next cell
  int32_t stringRow;       // the formula cell whose text the next STRING record holds; -1 = none
  int32_t stringCol;
  int32_t embeddedCount;                   // substreams embedded in the sheet, met in the fill pass
  int32_t embeddedOffsets[kEmbeddedKept];  // the first ones' BOF records' offsets

  CellStore cells;  // the grids, their extents, the occupancy map and the shared-string cells
};

}  // namespace cellsift
