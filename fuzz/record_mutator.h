// The fuzz target's mutator: changes a fuzz input at the level of its BIFF records,
// so that the stream stays walkable more often than byte flips leave it.
//
// The argument bytes (fuzz_case.h) and the stream are changed apart. A stream that
// parses as records from a BOF on gets one to three record changes: records
// inserted (from the input itself or made for the purpose), dropped, duplicated,
// swapped or moved, alone, in runs or as whole BOF...EOF substreams; a substream
// embedded inside a sheet; BEGIN/END blocks and CONTINUE records put in; an ID
// changed to one the plug-in knows, a length field changed; a cell's row, column or
// value set as a whole field; the string table cut into SST and CONTINUE records at
// other places; the records the complete reading alone reads put in (formats, XFs,
// the workbook's facts, truth values and errors, texts of formulas, rich and
// two-byte texts, BIFF2's cells) and their fields changed. BOUNDSHEET positions follow the BOFs they pointed
// at, mostly. The rest of the time, and for a stream that is no record stream, the byte mutator (libFuzzer's,
// with its dictionary) changes the whole input or one record's body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <string>

#include "biff_records.h"

namespace recmut {

// Changes size bytes at data in place, within maxSize; returns the new size.
using ByteMutator = std::function<size_t(uint8_t* data, size_t size, size_t maxSize)>;

class RecordMutator {
 public:
  RecordMutator(uint32_t seed, ByteMutator bytes) : rng_(seed), bytes_(std::move(bytes)) {}

  // A changed copy of the fuzz input, at most maxSize bytes.
  std::string mutate(const std::string& input, size_t maxSize);

  // One record-level change of the stream; false when none applied.
  bool changeRecords(biffrec::Stream& stream);
  // Cuts the string table (the SST and the CONTINUE records after it) anew: one record
  // (joined) or two to four, cut anywhere; false without an SST.
  bool resplitStringTable(biffrec::Stream& stream);

 private:
  uint32_t below(size_t n);  // 0 .. n - 1; n > 0
  bool chance(uint32_t oneIn) { return below(oneIn) == 0; }

  std::string mutateArguments(const std::string& arguments);
  std::string byteMutate(std::string bytes, size_t maxSize);

  // A record made for the purpose, in the layout of the stream's BIFF version.
  biffrec::Record makeRecord(const biffrec::Stream& stream);
  // A BOF with the ID, version word and length of the stream's first, for a substream of `type`.
  biffrec::Record makeBof(const biffrec::Stream& stream, uint16_t type);
  // One of the records with this ID, at random; found is false when there is none.
  size_t pickRecord(const biffrec::Stream& stream, uint16_t id, bool& found);
  // A run of records [first, last): one record, a few, or a BOF with its EOF.
  void pickRun(const biffrec::Stream& stream, size_t& first, size_t& last);

  bool insertRecord(biffrec::Stream& s);
  bool dropRun(biffrec::Stream& s);
  bool duplicateRun(biffrec::Stream& s);
  bool swapRecords(biffrec::Stream& s);
  bool moveRun(biffrec::Stream& s);
  bool embedSubstream(biffrec::Stream& s);
  bool wrapInBlock(biffrec::Stream& s);
  bool insertContinue(biffrec::Stream& s);
  bool changeId(biffrec::Stream& s);
  bool changeLength(biffrec::Stream& s);
  bool changeCellField(biffrec::Stream& s);
  bool changeBody(biffrec::Stream& s);
  // What the complete reading alone reads: FORMAT, XF, DATEMODE, CODEPAGE, IXFE,
  // BOOLERR, RSTRING, STRING, BIFF2's cells, two-byte LABELs, SHEETHEADER, FILEPASS
  // (kind 0 to 7), in the layout of the stream's BIFF version.
  biffrec::Record makeCompleteRecord(const biffrec::Stream& stream, uint32_t kind);
  bool insertFormulaText(biffrec::Stream& s);
  bool changeWorkbookField(biffrec::Stream& s);

  int64_t newTag() { return nextTag_++; }

  std::mt19937 rng_;
  ByteMutator bytes_;
  int64_t nextTag_ = int64_t{1} << 40;
};

// Whether the records look like a BIFF stream: a BOF comes first.
bool isRecordStream(const biffrec::Stream& stream);

}  // namespace recmut
