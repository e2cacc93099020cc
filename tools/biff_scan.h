// The command's own walks over a BIFF stream, apart from the plug-in's.
//
// scanStream walks the start of the stream, as the plug-in's first pass does,
// for what the command needs to know before the call (which BIFF version the
// globals are, their code page, whether the workbook is encrypted) and for what
// it tells the user after it: the sheet directory as stored, the shared strings
// kept in two-byte characters, the date system and the date formats.
//
// scanSheet walks one sheet as the plug-in's extent and fill passes walk it and
// counts what the plug-in leaves out of it: records of kinds it does not read,
// two-byte texts, embedded charts passed over, and an early end at a record of
// ID 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace cli {

constexpr uint16_t kBiff4WorkbookGlobals = 0x0100;  // BOF substream type of a BIFF4 workbook

// A record that the walk could not read whole: the stream ends in its header
// (headerCut) or in its body.
struct CutRecord {
  size_t offset = 0;
  bool headerCut = false;
  uint16_t id = 0;       // when the header is whole
  size_t length = 0;     // the body length the header declares
  size_t available = 0;  // the bytes of the header or body that are there
};

// A BOUNDSHEET record as stored.
struct SheetEntry {
  uint32_t offset = 0;   // of the sheet's BOF record
  std::string name;      // the name's bytes: 8-bit, or UTF-16LE when twoByte
  bool twoByte = false;  // BIFF8 option byte bit 0: the plug-in refuses the workbook
};

struct StreamFacts {
  // The version code (2, 3, 4, 7 for BIFF5/7, 8 for BIFF8; -1 without a BOF) and
  // substream type of the last BOF before the first EOF, as the plug-in reckons
  // them when it decides between a sheet directory and a single sheet.
  int biffVersion = -1;
  uint16_t substreamType = 0;
  std::optional<uint16_t> codePage;  // the CODEPAGE record's value, when there is one
  bool encrypted = false;            // a FILEPASS record
  bool hasSheetDirectory() const { return biffVersion >= 7; }

  // A BIFF4 workbook: its first BOF (ID 0x0409) opens globals of type 0x0100,
  // which hold every sheet's substream; the first sheet's EOF ends the walk.
  bool biff4Workbook = false;
  std::vector<std::string> bundledSheets;  // a BIFF4 workbook's BUNDLESHEET names, 8-bit

  std::vector<SheetEntry> sheets;  // the BOUNDSHEET records, in order
  std::optional<size_t> zeroIdAt;  // a record of ID 0 before the first EOF: its offset
  std::optional<CutRecord> cut;    // the walk to the first EOF ran off the stream's end

  // The first shared string table: for each string read, whether a part of it is
  // stored in two-byte characters (the plug-in leaves those texts out).
  std::vector<bool> sharedTwoByte;

  bool date1904 = false;     // DATEMODE 1: serial numbers count days from 1904-01-01
  std::vector<bool> dateXf;  // for each XF record, in order: its number format shows a date or time
};

// Walks the records from position 0 to the first EOF (or to the first record
// that cannot be read whole). Never reads outside [data, data + size).
StreamFacts scanStream(const uint8_t* data, size_t size);

struct SheetFacts {
  std::map<uint16_t, size_t> unread;  // records of kinds the plug-in does not read, by ID
  size_t twoByteTexts = 0;            // LABELSST of a two-byte shared string, BIFF8 LABEL of two-byte text
  size_t numbers = 0;                 // numeric cell values (NUMBER, RK, MULRK, FORMULA with a number)
  size_t dateNumbers = 0;             // those of them formatted as a date or time
  std::vector<size_t> charts;         // offsets of the embedded substreams (charts) passed over
  std::optional<size_t> zeroIdEnd;    // the sheet ended at a record of ID 0 here ...
  size_t recordsAfterZero = 0;        // ... while this many records of the sheet followed,
  size_t cellsAfterZero = 0;          // so many of them cell records the plug-in reads
  std::optional<CutRecord> cut;       // the walk ran off the stream's end
};

// Walks the sheet whose substream begins at `start` to the end of the plug-in's
// pass. `workbookSheet`: a sheet of a BIFF5-8 workbook, whose BOF ... EOF pairs
// nested in it (embedded charts) are passed over; otherwise a single-sheet
// stream walked from 0, where the first EOF ends the sheet.
SheetFacts scanSheet(const uint8_t* data, size_t size, const StreamFacts& facts, size_t start,
                     bool workbookSheet);

// True when the bytes begin with a BOF record header (IDs 0x0009, 0x0209,
// 0x0409, 0x0809) whose body length is plausible.
bool startsWithBof(const uint8_t* data, size_t size);

// "BIFF2", "BIFF3", "BIFF4", "BIFF5/7", "BIFF8" or "BIFF".
const char* versionName(int biffVersion);

// True when a number format shows a date or a time: outside quoted text, escaped
// characters and [...] parts it has more of the codes y m d h s than of 0 # ?.
bool isDateFormat(const std::string& format);

}  // namespace cli
