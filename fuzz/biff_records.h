// A BIFF stream as a list of records, for tools that change streams record by record
// (the fuzz target's mutator) and look into them (the seed writer, the fuzz case's
// directory names).
//
// Any byte string parses: records are cut from the start by their headers (ID and
// body length, little-endian); a body runs to its declared length or to the end of
// the bytes, and fewer than four bytes after the last record are the tail. Writing
// the records back gives the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "biff/record_table.h"  // the record IDs, the plug-in's own

namespace biffrec {

constexpr uint16_t kMaxBody = 8224;  // the longest body a writer puts into one record

constexpr uint16_t kVersion8 = 0x0600;  // BOF version word of BIFF8
constexpr uint16_t kGlobals = 0x0005;   // BOF substream types
constexpr uint16_t kWorksheet = 0x0010;
constexpr uint16_t kChart = 0x0020;

struct Record {
  uint16_t id = 0;
  uint16_t length = 0;  // the header's length field; the body may be shorter only at the end
  std::string body;
  // Who the record is, across changes: its index at parse time (new records get fresh
  // ones), and for a BOUNDSHEET the tag of the record its position pointed at, or -1.
  int64_t tag = -1;
  int64_t target = -1;
};

struct Stream {
  std::vector<Record> records;
  std::string tail;
};

Stream parse(std::string_view bytes);
std::string serialise(const Stream& stream);

bool isBof(uint16_t id);
bool isCell(
    uint16_t id);  // a record whose body starts with the row and column of a cell that a reading stores
uint16_t u16At(std::string_view bytes, size_t at);           // 0 past the end
uint32_t u32At(std::string_view bytes, size_t at);           // 0 past the end
void putU16(std::string& bytes, size_t at, uint16_t value);  // nothing past the end
void putU32(std::string& bytes, size_t at, uint32_t value);

// Offsets of each record's header in the serialised stream.
std::vector<size_t> offsets(const Stream& stream);
// Links each BOUNDSHEET (target) to the record at its position (tag), as parsed.
void linkSheetPositions(Stream& stream);
// Points each linked BOUNDSHEET at its target's present offset; those whose target is gone keep theirs.
void patchSheetPositions(Stream& stream);

// The sheet names of the stream's directory: the BOUNDSHEET names before the first
// EOF, in BIFF8's layout when the first BOF says BIFF8, otherwise in BIFF5's.
std::vector<std::string> sheetNames(std::string_view bytes);

}  // namespace biffrec
