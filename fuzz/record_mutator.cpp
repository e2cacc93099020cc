/*
 * Turns one fuzz input into another by changing it as a list of spreadsheet records rather than as
 * loose bytes. mutate splits off the argument prefix, parses the rest into a Stream, applies one
 * to three changes through changeRecords and serialises the result behind the same prefix. Input
 * that is no record stream, changes that alter nothing and results that are too long fall back to
 * byteMutate. The changes share the Stream and the tags on its records, by which a sheet entry
 * names its target even after records have moved. Apart from insertRecord, they rely on
 * changeRecords having ruled out an empty stream.
 */
#include "record_mutator.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <vector>

#include "fuzz_case.h"

namespace recmut {

using biffrec::Record;
using biffrec::Stream;

namespace {

// IDs that an ID change picks from: those the plug-in reads, a few it passes over, and 0.
constexpr uint16_t kKnownIds[] = {cellsift::kRecordFormulaBiff2,
                                  cellsift::kRecordBofBiff2,
                                  cellsift::kRecordEof,
                                  cellsift::kRecordContinue,
                                  cellsift::kRecordBoundSheet,
                                  cellsift::kRecordMulRk,
                                  cellsift::kRecordSst,
                                  cellsift::kRecordLabelSst,
                                  cellsift::kRecordNumber,
                                  cellsift::kRecordLabel,
                                  cellsift::kRecordFormulaBiff3,
                                  cellsift::kRecordBofBiff3,
                                  cellsift::kRecordRk,
                                  cellsift::kRecordFormulaBiff4,
                                  cellsift::kRecordBofBiff4,
                                  cellsift::kRecordBofBiff5,
                                  cellsift::kRecordBegin,
                                  cellsift::kRecordEnd,
                                  0x0201 /* BLANK */,
                                  cellsift::kRecordString,
                                  0x00BE /* MULBLANK */,
                                  cellsift::kRecordBiff2Number,
                                  cellsift::kRecordBiff2Label,
                                  0x0000};

// Serves rows and columns alike, with values on both sides of the 8-, 14-, 15- and 16-bit limits.
constexpr uint16_t kRowsAndColumns[] = {0,      1,      2,      3,      0xFF,   0x100,
                                        0x3FFF, 0x4000, 0x7FFF, 0x8000, 0xFFFE, 0xFFFF};
// Used both for a record's length field and for the character count inside a LABEL.
constexpr uint16_t kLengths[] = {0, 1, 2, 4, 6, 8, 14, 255, 256, 8224, 8225, 8226, 0x7FFF, 0x8000, 0xFFFF};
constexpr uint32_t kRkValues[] = {0x00000000, 0x00000001, 0x00000002, 0x00000003, 0x3FF00000,
                                  0x3FF00001, 0x00000192, 0x00000193, 0xFFFFFFFE, 0xFFFFFFFF,
                                  0x7FF00000, 0xFFF00000, 0x7FF80000, 0x80000002, 0x00000006};
// Used for a LABELSST's string index and for the second count in an SST's header.
constexpr uint32_t kIndexes[] = {0,       1,          2,          7,          0xFF,      0xFFFF,
                                 0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
// Held as integers so that the exact bits reach the body: the sign of zero and the payload of a
// NaN would be easy to lose in double literals.
constexpr uint64_t kDoubleBits[] = {
    0x0000000000000000, 0x8000000000000000, 0x3FF0000000000000, 0xBFF0000000000000, 0x7FF0000000000000,
    0xFFF0000000000000, 0x7FF8000000000000, 0xFFF8000000000000, 0x7FEFFFFFFFFFFFFF, 0x0000000000000001,
    0x41DFFFFFFFC00000, 0xFFFF000000000000, 0xFFFF000000000300, 0xFFFF000000010100, 0xFFFF000000002A02};
constexpr uint16_t kSubstreamTypes[] = {
    biffrec::kGlobals, biffrec::kWorksheet, biffrec::kChart, 0x0040, 0x0100, 0x0006};

void appendU8(std::string& body, uint8_t v) { body.push_back(static_cast<char>(v)); }
// Low byte first, as the record format wants: 0x0102 is appended as 02 01. appendU32 builds on
// this and puts the low half first too.
void appendU16(std::string& body, uint16_t v) {
  body.push_back(static_cast<char>(v & 0xFF));
  body.push_back(static_cast<char>(v >> 8));
}
void appendU32(std::string& body, uint32_t v) {
  appendU16(body, static_cast<uint16_t>(v & 0xFFFF));
  appendU16(body, static_cast<uint16_t>(v >> 16));
}
// Overwrites eight bytes, low half first. Callers make the body at least at + 8 bytes long
// beforehand, by an append or through ensureBody.
void putU64(std::string& body, size_t at, uint64_t v) {
  biffrec::putU32(body, at, static_cast<uint32_t>(v & 0xFFFFFFFF));
  biffrec::putU32(body, at + 4, static_cast<uint32_t>(v >> 32));
}

// Gives a record whose length field agrees with its body, up to the field's 16-bit limit. The
// length is taken before the body is moved from. The tag is left to the caller, because newTag
// belongs to the mutator.
Record recordOf(uint16_t id, std::string body) {
  Record r;
  r.id = id;
  r.length = static_cast<uint16_t>(std::min<size_t>(body.size(), 0xFFFF));
  r.body = std::move(body);
  return r;
}

// Makes room for a field: a body too short for it grows, and so does a length field that matched.
void ensureBody(Record& r, size_t size) {
  if (r.body.size() >= size) return;
  // Compared before the resize, since growing the body would hide whether the two agreed. A length
  // that already differed from the body is kept, so an earlier changeLength is not undone.
  const bool matched = r.length == r.body.size();
  r.body.resize(size, '\0');
  if (matched) r.length = static_cast<uint16_t>(std::min<size_t>(size, 0xFFFF));
}

// Goes by the version in the first record's body, whatever that record's ID is. An empty stream
// counts as not BIFF8.
bool isBiff8(const Stream& s) {
  return !s.records.empty() && biffrec::u16At(s.records[0].body, 0) == biffrec::kVersion8;
}

// The first record of the string table and one past its last CONTINUE.
bool stringTable(const Stream& s, size_t& first, size_t& last) {
  for (size_t i = 0; i < s.records.size(); ++i) {
    // Only the first SST is considered. The range found is half-open: an SST at 4 with CONTINUEs
    // at 5 and 6 gives first 4 and last 7. Without an SST both outputs stay untouched.
    if (s.records[i].id != cellsift::kRecordSst) continue;
    first = i;
    last = i + 1;
    while (last < s.records.size() && s.records[last].id == cellsift::kRecordContinue) ++last;
    return true;
  }
  return false;
}

}  // namespace

bool isRecordStream(const Stream& stream) {
  return !stream.records.empty() && biffrec::isBof(stream.records[0].id);
}

// Gives 0 to n - 1, as the distribution includes both of its ends. n must not be 0: n - 1 would
// wrap to the largest size_t, and the result would be no valid index. Callers pass a constant, a
// size plus one, or a size they have checked.
uint32_t RecordMutator::below(size_t n) {
  return static_cast<uint32_t>(std::uniform_int_distribution<size_t>(0, n - 1)(rng_));
}

std::string RecordMutator::byteMutate(std::string bytes, size_t maxSize) {
  const size_t size = bytes.size();
  // The mutator works in place and may lengthen the data, so the buffer is widened to maxSize
  // first while the true size is passed separately. Afterwards the string is cut to the size
  // reported, and the min keeps that from growing the string beyond the buffer.
  bytes.resize(std::max(size, maxSize));
  const size_t changed = bytes_(reinterpret_cast<uint8_t*>(bytes.data()), size, maxSize);
  bytes.resize(std::min(changed, bytes.size()));
  return bytes;
}

std::string RecordMutator::mutate(const std::string& input, size_t maxSize) {
  const auto* data = reinterpret_cast<const uint8_t*>(input.data());
  // Marks where the arguments end and the records begin. It must not exceed the input's size, or
  // the substr on the string_view below throws.
  const size_t argumentLength = fuzzcase::argumentBytes(data, input.size());
  const std::string arguments = input.substr(0, argumentLength);
  const std::string_view streamBytes = std::string_view(input).substr(argumentLength);
  // Changes the arguments alone and leaves the stream's bytes as they are. If the result is too
  // long it is dropped, and the record changes below start from the untouched input.
  if (chance(10)) {
    std::string out = mutateArguments(arguments);
    out.append(streamBytes);
    if (out.size() <= maxSize) return out;
  }
  Stream s = biffrec::parse(streamBytes);
  if (!isRecordStream(s) || chance(4)) return byteMutate(input, maxSize);
  // Has to run before any change, while the stored sheet positions still fit the order of the
  // records. patchSheetPositions can then write new positions once the records have moved; it is
  // skipped at times, which leaves the old ones in place.
  biffrec::linkSheetPositions(s);
  const int changes = chance(3) ? 2 + static_cast<int>(below(2)) : 1;
  bool changed = false;
  // changeRecords stands first so that it runs in every round; with the operands swapped, || would
  // skip it after the first success.
  for (int i = 0; i < changes; ++i) changed = changeRecords(s) || changed;
  // Here and in the size check below, byteMutate gets the original input, not the partly changed
  // stream.
  if (!changed) return byteMutate(input, maxSize);
  if (!chance(8)) biffrec::patchSheetPositions(s);
  std::string out = arguments + biffrec::serialise(s);
  if (out.size() > maxSize) return byteMutate(input, maxSize);
  return out;
}

// Builds a fresh argument prefix. The output count is drawn anew each time, the memory limit is
// kept unless redrawn, and the shape starts from its defaults, with only the name's source and
// index carried over from the old case. mutate appends the stream itself.
std::string RecordMutator::mutateArguments(const std::string& arguments) {
  const fuzzcase::Case old = fuzzcase::decode(arguments);
  const uint32_t outputs = below(10);
  // Draws 0 to 8 spread evenly over 0, 1 and 2 outputs, and a 9 gives 3. A draw of 7, for example,
  // means one output.
  const int outputCount = outputs < 9 ? static_cast<int>(outputs % 3) : 3;
  uint64_t limit = old.memoryLimit;
  // The drawn limit is a whole number of KiB from 1 to 256: below(256) + 1 avoids a limit of zero.
  if (chance(4)) limit = chance(2) ? fuzzcase::kDefaultLimit : (uint64_t{below(256)} + 1) * 1024;
  fuzzcase::Shape shape;
  if (chance(3)) {
    const fuzzcase::Form streams[] = {fuzzcase::Form::Uint8Row, fuzzcase::Form::DoubleColumn,
                                      fuzzcase::Form::CharRow, fuzzcase::Form::CellMatrix};
    const fuzzcase::Form names[] = {fuzzcase::Form::CharRow, fuzzcase::Form::CharMatrix,
                                    fuzzcase::Form::DoubleColumn, fuzzcase::Form::Uint8Row};
    shape.stream = chance(2) ? fuzzcase::Form::Uint8Row : streams[below(4)];
    shape.name = chance(2) ? fuzzcase::Form::CharRow : names[below(4)];
    // 0 to 2 is the number of additional inputs, and 3 stands for a call with no inputs at all,
    // which is why extraInputs is then forced to 0.
    const uint32_t extra = below(4);
    shape.noInputs = extra == 3;
    shape.extraInputs = extra == 3 ? 0 : static_cast<int>(extra);
  }
  std::optional<std::string> sheet;
  // A sheet left unset means that no name is given, which differs from an empty name. Draws 7 and
  // 8 reach the default and keep the old name.
  switch (below(9)) {
    case 0:
      break;
    case 1:
    case 2:
      sheet = "";  // only says that a name is given
      shape.nameSource = static_cast<fuzzcase::NameSource>(1 + below(3));
      shape.nameIndex = static_cast<uint8_t>(below(4));
      break;
    case 3:
      sheet = "";
      break;
    case 4:
      // 255 is the longest length that fits in one byte, and 256 the first that does not.
      sheet = std::string(chance(2) ? 255 : 256, 'S');
      break;
    case 5: {
      std::string name;
      const uint32_t n = 1 + below(20);
      // Only bytes from 0x80 to 0xFF, so that no character of the name is ASCII.
      for (uint32_t i = 0; i < n; ++i) name.push_back(static_cast<char>(0x80 + below(0x80)));
      sheet = name;
      break;
    }
    case 6:
      sheet = "Sheet" + std::to_string(1 + below(3));
      break;
    default:
      sheet = old.sheet;
      if (old.shape.nameSource != fuzzcase::NameSource::Bytes) {
        shape.nameSource = old.shape.nameSource;
        shape.nameIndex = old.shape.nameIndex;
      }
      break;
  }
  return fuzzcase::encode(outputCount, sheet, "", limit, shape);
}

// Picks evenly among the records with this ID. Without a match it returns 0, which is also a valid
// index, so callers must look at found first.
size_t RecordMutator::pickRecord(const Stream& s, uint16_t id, bool& found) {
  std::vector<size_t> matches;
  for (size_t i = 0; i < s.records.size(); ++i) {
    if (s.records[i].id == id) matches.push_back(i);
  }
  found = !matches.empty();
  return found ? matches[below(matches.size())] : 0;
}

// Chooses a half-open range [first, last) that holds at least one record. The stream must not be
// empty. The three cases give a single record, one to four records cut off at the end of the
// stream, or a whole substream.
void RecordMutator::pickRun(const Stream& s, size_t& first, size_t& last) {
  const size_t n = s.records.size();
  first = below(n);
  last = first + 1;
  switch (below(3)) {
    case 0:
      break;
    case 1:
      last = std::min(n, first + 1 + below(4));
      break;
    default: {  // a substream: a BOF to its EOF
      std::vector<size_t> bofs;
      for (size_t i = 0; i < n; ++i) {
        if (biffrec::isBof(s.records[i].id)) bofs.push_back(i);
      }
      // With no BOF to start from, the single record chosen above stands.
      if (bofs.empty()) break;
      first = bofs[below(bofs.size())];
      // Looks at last - 1 so that the EOF itself is included: a BOF at 2 with its EOF at 5 ends
      // with last at 6. The first EOF ends the run, even if it closes a nested substream, and
      // without one the run reaches the end of the stream.
      last = first + 1;
      while (last < n && s.records[last - 1].id != cellsift::kRecordEof) ++last;
      break;
    }
  }
}

// Copies the ID, the version and the body size of the stream's first record, so that the new BOF
// looks like the one the stream opened with. Only the type differs, and the bytes after it are
// zero. The stream must not be empty.
Record RecordMutator::makeBof(const Stream& s, uint16_t type) {
  const Record& head = s.records[0];
  std::string body;
  appendU16(body, biffrec::u16At(head.body, 0));
  appendU16(body, type);
  if (head.body.size() > 4) body.append(head.body.size() - 4, '\0');
  return recordOf(head.id, body);
}

// Builds one record of a random kind, with fields drawn from the edge-value tables. It reads
// s.records[0], so the stream must not be empty, and it leaves the tag for insertRecord to set.
Record RecordMutator::makeRecord(const Stream& s) {
  const bool biff8 = isBiff8(s);
  // Writes the six bytes that cell records share: row, column and format index. A cell's value
  // therefore starts at offset 6, which changeCellField relies on as well.
  auto place = [&](std::string& body) {
    appendU16(body, chance(2) ? static_cast<uint16_t>(below(8))
                              : kRowsAndColumns[below(std::size(kRowsAndColumns))]);
    appendU16(body, chance(2) ? static_cast<uint16_t>(below(8))
                              : kRowsAndColumns[below(std::size(kRowsAndColumns))]);
    appendU16(body, 0x000F);  // format index
  };
  std::string body;
  switch (below(15)) {
    case 0:
      return makeBof(s, kSubstreamTypes[below(std::size(kSubstreamTypes))]);
    case 1:
      return recordOf(cellsift::kRecordEof, "");
    case 2:
      place(body);
      body.append(8, '\0');
      putU64(body, 6, kDoubleBits[below(std::size(kDoubleBits))]);
      return recordOf(cellsift::kRecordNumber, body);
    case 3:
      place(body);
      appendU32(body, kRkValues[below(std::size(kRkValues))]);
      return recordOf(cellsift::kRecordRk, body);
    case 4: {
      place(body);
      // MULRK keeps a format index with each cell, so the one that place wrote is cut off again.
      body.resize(4);  // row, first column
      const uint16_t firstColumn = biffrec::u16At(body, 2);
      const uint32_t cells = below(5);
      for (uint32_t i = 0; i < cells; ++i) {
        appendU16(body, 0x000F);
        appendU32(body, kRkValues[below(std::size(kRkValues))]);
      }
      // The last column closes the record. First column 3 with 4 cells gives 6, in a body of 4 +
      // 24 + 2 = 30 bytes. With no cells it is one less than the first column, and 0 wraps to
      // 0xFFFF.
      appendU16(body, static_cast<uint16_t>(firstColumn + cells - 1));
      return recordOf(cellsift::kRecordMulRk, body);
    }
    case 5: {
      place(body);
      const size_t lengths[] = {0, 1, 5, 255, 256, 300};
      const size_t n = lengths[below(std::size(lengths))];
      appendU16(body, static_cast<uint16_t>(n));
      if (biff8) appendU8(body, 0);
      body.append(n, 'L');
      return recordOf(cellsift::kRecordLabel, body);
    }
    case 6:
      place(body);
      appendU32(body, chance(2) ? below(4) : kIndexes[below(std::size(kIndexes))]);
      return recordOf(cellsift::kRecordLabelSst, body);
    case 7:
      place(body);
      body.append(8, '\0');
      putU64(body, 6, kDoubleBits[below(std::size(kDoubleBits))]);
      body.append(8, '\0');  // options, cache, expression length
      // The ID follows the stream's opening BOF, as BIFF2 and BIFF3 have FORMULA IDs of their own.
      // Streams that open otherwise get the BIFF4 one.
      return recordOf(s.records[0].id == cellsift::kRecordBofBiff2   ? cellsift::kRecordFormulaBiff2
                      : s.records[0].id == cellsift::kRecordBofBiff3 ? cellsift::kRecordFormulaBiff3
                                                                     : cellsift::kRecordFormulaBiff4,
                      body);
    case 8: {
      // The position stays zero here. The target's tag, set below, is what lets
      // patchSheetPositions fill it in after the record has been inserted.
      appendU32(body, 0);
      appendU16(body, 0);
      const std::vector<std::string> names = biffrec::sheetNames(biffrec::serialise(s));
      // Reusing a name already in the stream yields two sheets with the same name.
      const std::string name =
          !names.empty() && chance(2) ? names[below(names.size())] : "Sheet" + std::to_string(below(4));
      appendU8(body, static_cast<uint8_t>(name.size()));
      if (biff8) appendU8(body, chance(8) ? 1 : 0);
      body += name;
      Record r = recordOf(cellsift::kRecordBoundSheet, body);
      bool found = false;
      // Any record with the first record's ID will do as a target. The search finds at least the
      // first record itself.
      const size_t target = pickRecord(s, s.records[0].id, found);
      if (found) r.target = s.records[target].tag;
      return r;
    }
    case 9: {
      const uint32_t strings = below(4);
      appendU32(body, strings);
      // The second count may disagree with the number of strings that follow.
      appendU32(body, chance(4) ? kIndexes[below(std::size(kIndexes))] : strings);
      for (uint32_t i = 0; i < strings; ++i) {
        const uint16_t n = static_cast<uint16_t>(below(12));
        appendU16(body, n);
        // Whatever option byte is drawn, n single-byte characters follow it.
        appendU8(body, chance(4) ? static_cast<uint8_t>(below(16)) : 0);
        body.append(n, static_cast<char>('a' + i));
      }
      return recordOf(cellsift::kRecordSst, body);
    }
    case 10: {
      const uint32_t n = below(16);
      for (uint32_t i = 0; i < n; ++i) appendU8(body, static_cast<uint8_t>(below(256)));
      return recordOf(cellsift::kRecordContinue, body);
    }
    case 11:
      return recordOf(cellsift::kRecordBegin, "");
    case 12:
      return recordOf(cellsift::kRecordEnd, "");
    case 13:
      return recordOf(0x0000, "");
    default:
      // The body is just the six bytes from place, whichever ID is drawn.
      place(body);
      return recordOf(kKnownIds[below(std::size(kKnownIds))], body);
  }
}

bool RecordMutator::changeRecords(Stream& s) {
  // An earlier dropRun can leave nothing behind, and the other changes index into the records.
  // insertRecord copes by adding a BOF.
  if (s.records.empty()) return insertRecord(s);
  switch (below(16)) {
    case 0:
    case 1:
      return insertRecord(s);
    case 2:
      return dropRun(s);
    case 3:
      return duplicateRun(s);
    case 4:
      return swapRecords(s);
    case 5:
      return moveRun(s);
    case 6:
      return embedSubstream(s);
    case 7:
      return wrapInBlock(s);
    case 8:
      return insertContinue(s);
    case 9:
      return changeId(s);
    case 10:
      return changeLength(s);
    case 11:
    case 12:
      return changeCellField(s);
    case 13:
      // Without a string table nothing has been changed yet, so a cell field is changed instead.
      return resplitStringTable(s) || changeCellField(s);
    default:
      return changeBody(s);
  }
}

bool RecordMutator::insertRecord(Stream& s) {
  Record r;
  if (!s.records.empty() && chance(2)) {
    r = s.records[below(s.records.size())];
    // A copy needs a tag of its own; otherwise a sheet entry pointing at the original would match
    // two records.
    r.tag = newTag();
  } else if (!s.records.empty()) {
    r = makeRecord(s);
    r.tag = newTag();
  } else {
    // The explicit size is needed because the bytes begin with a zero, at which a plain C string
    // would end.
    r = recordOf(cellsift::kRecordBofBiff5, std::string("\x00\x06\x05\x00", 4));
    r.tag = newTag();
  }
  // The size plus one allows the place after the last record. Index 0 is possible too, and then
  // the new record decides the version that isBiff8 reads.
  s.records.insert(s.records.begin() + static_cast<ptrdiff_t>(below(s.records.size() + 1)), std::move(r));
  return true;
}

bool RecordMutator::dropRun(Stream& s) {
  size_t first = 0, last = 0;
  pickRun(s, first, last);
  s.records.erase(s.records.begin() + static_cast<ptrdiff_t>(first),
                  s.records.begin() + static_cast<ptrdiff_t>(last));
  return true;
}

bool RecordMutator::duplicateRun(Stream& s) {
  size_t first = 0, last = 0;
  pickRun(s, first, last);
  // Copied out first, because a vector cannot insert a range of its own elements.
  std::vector<Record> copy(s.records.begin() + static_cast<ptrdiff_t>(first),
                           s.records.begin() + static_cast<ptrdiff_t>(last));
  for (Record& r : copy) r.tag = newTag();
  // Either directly behind the original or anywhere, which may be inside the original run.
  const size_t at = chance(2) ? last : below(s.records.size() + 1);
  s.records.insert(s.records.begin() + static_cast<ptrdiff_t>(at), copy.begin(), copy.end());
  return true;
}

bool RecordMutator::swapRecords(Stream& s) {
  if (s.records.size() < 2) return false;
  const size_t i = below(s.records.size());
  // Neighbours half of the time: a header and the record that follows it.
  const size_t j = chance(2) && i + 1 < s.records.size() ? i + 1 : below(s.records.size());
  if (i == j) return false;
  std::swap(s.records[i], s.records[j]);
  return true;
}

bool RecordMutator::moveRun(Stream& s) {
  size_t first = 0, last = 0;
  pickRun(s, first, last);
  // The records keep their tags, so sheet entries still lead to them in their new place.
  std::vector<Record> run(std::make_move_iterator(s.records.begin() + static_cast<ptrdiff_t>(first)),
                          std::make_move_iterator(s.records.begin() + static_cast<ptrdiff_t>(last)));
  s.records.erase(s.records.begin() + static_cast<ptrdiff_t>(first),
                  s.records.begin() + static_cast<ptrdiff_t>(last));
  const size_t at = below(s.records.size() + 1);
  s.records.insert(s.records.begin() + static_cast<ptrdiff_t>(at), std::make_move_iterator(run.begin()),
                   std::make_move_iterator(run.end()));
  // Positions are counted after the erase, so landing on first again restores the old order and
  // counts as no change.
  return at != first;
}

bool RecordMutator::embedSubstream(Stream& s) {
  // A sheet: a BOF after the first (or the first, in a single-sheet stream) to its EOF.
  std::vector<size_t> sheets;
  for (size_t i = 1; i < s.records.size(); ++i) {
    if (biffrec::isBof(s.records[i].id)) sheets.push_back(i);
  }
  const size_t bof = sheets.empty() ? 0 : sheets[below(sheets.size())];
  size_t eof = bof + 1;
  while (eof < s.records.size() && s.records[eof].id != cellsift::kRecordEof) ++eof;
  // Lands after the BOF and no later than the EOF. With the BOF at 3 and the EOF at 7, at is 4 to
  // 7.
  const size_t at = bof + 1 + below(eof - bof);
  const uint16_t types[] = {biffrec::kChart, biffrec::kChart, biffrec::kWorksheet, biffrec::kGlobals, 0x0040};
  std::vector<Record> inner{makeBof(s, types[below(std::size(types))])};
  const uint32_t copies = below(4);
  // The check on eof keeps below from being called with 0 when the sheet has no records between
  // its BOF and its end.
  for (uint32_t i = 0; i < copies && eof > bof + 1; ++i)
    inner.push_back(s.records[bof + 1 + below(eof - bof - 1)]);
  if (!chance(8)) inner.push_back(recordOf(cellsift::kRecordEof, ""));
  for (Record& r : inner) r.tag = newTag();
  s.records.insert(s.records.begin() + static_cast<ptrdiff_t>(at), inner.begin(), inner.end());
  return true;
}

bool RecordMutator::wrapInBlock(Stream& s) {
  size_t first = 0, last = 0;
  pickRun(s, first, last);
  const int depth = chance(4) ? 2 : 1;
  for (int d = 0; d < depth; ++d) {
    const bool begin = !chance(8), end = !chance(8);
    // END goes in before BEGIN, as inserting at first would shift last. For a run from 2 to 4, END
    // lands at 4 and BEGIN at 2, and last becomes 6, so that a second pass encloses the first
    // block. Either one is left out at times, which gives unbalanced blocks.
    if (end)
      s.records.insert(s.records.begin() + static_cast<ptrdiff_t>(last), recordOf(cellsift::kRecordEnd, ""));
    if (begin)
      s.records.insert(s.records.begin() + static_cast<ptrdiff_t>(first),
                       recordOf(cellsift::kRecordBegin, ""));
    last += size_t{begin} + size_t{end};
  }
  return true;
}

bool RecordMutator::insertContinue(Stream& s) {
  size_t first = 0, last = 0;
  size_t at = below(s.records.size() + 1);
  // Somewhere behind the SST, up to directly after its last CONTINUE. For a table from 4 to 7 that
  // is 5 to 7.
  if (chance(2) && stringTable(s, first, last)) at = first + 1 + below(last - first);
  std::string body;
  switch (below(3)) {
    case 0: {
      const uint32_t n = below(12);
      for (uint32_t i = 0; i < n; ++i) appendU8(body, static_cast<uint8_t>(below(256)));
      break;
    }
    case 1:  // a string of its own
      appendU16(body, 3);
      appendU8(body, 0);
      body += "cnt";
      break;
    default:  // the rest of a string: the option byte, then characters
      appendU8(body, chance(2) ? 0 : 1);
      body += "tail";
      break;
  }
  Record r = recordOf(cellsift::kRecordContinue, body);
  r.tag = newTag();
  s.records.insert(s.records.begin() + static_cast<ptrdiff_t>(at), std::move(r));
  return true;
}

bool RecordMutator::changeId(Stream& s) {
  Record& r = s.records[below(s.records.size())];
  const uint16_t before = r.id;
  r.id = chance(4) ? s.records[below(s.records.size())].id : kKnownIds[below(std::size(kKnownIds))];
  return r.id != before;
}

bool RecordMutator::changeLength(Stream& s) {
  Record& r = s.records[below(s.records.size())];
  const size_t size = r.body.size();
  size_t length = 0;
  switch (below(4)) {
    case 0:
      length = size + 1 + below(4);
      break;
    case 1:
      // Takes away one to four bytes, but stops at zero: the subtraction is unsigned and would
      // wrap for a short body.
      length = size - std::min<size_t>(size, 1 + below(4));
      break;
    case 2:
      length = kLengths[below(std::size(kLengths))];
      break;
    default:
      length = below(0x10000);
      break;
  }
  length = std::min<size_t>(length, 0xFFFF);
  // Half of the time the body follows, so that the records after it stay in step.
  if (chance(2) && length <= biffrec::kMaxBody) r.body.resize(length, '\0');
  const bool changed = r.length != length;
  r.length = static_cast<uint16_t>(length);
  return changed;
}

bool RecordMutator::changeCellField(Stream& s) {
  std::vector<size_t> cells;
  for (size_t i = 0; i < s.records.size(); ++i) {
    if (biffrec::isCell(s.records[i].id)) cells.push_back(i);
  }
  // With no cell to change, a new record still gives the caller a changed stream.
  if (cells.empty()) return insertRecord(s);
  Record& r = s.records[cells[below(cells.size())]];
  // A row or a column: an edge value, one next to another cell's, or any.
  auto placeValue = [&]() -> uint16_t {
    switch (below(3)) {
      case 0:
        return kRowsAndColumns[below(std::size(kRowsAndColumns))];
      case 1: {
        const Record& other = s.records[cells[below(cells.size())]];
        // Offset 0 is the other cell's row and 2 its column. The step of one wraps in 16 bits, so
        // 0 can become 0xFFFF.
        const uint16_t v = biffrec::u16At(other.body, below(2) * 2);
        return static_cast<uint16_t>(chance(2) ? v + 1 : v - 1);
      }
      default:
        return static_cast<uint16_t>(below(0x10000));
    }
  };
  switch (below(3)) {
    case 0:
      ensureBody(r, 2);
      biffrec::putU16(r.body, 0, placeValue());
      return true;
    case 1:
      ensureBody(r, 4);
      biffrec::putU16(r.body, 2, placeValue());
      return true;
    default:
      break;
  }
  switch (r.id) {
    case cellsift::kRecordRk:
      ensureBody(r, 10);
      biffrec::putU32(r.body, 6, kRkValues[below(std::size(kRkValues))]);
      return true;
    case cellsift::kRecordMulRk: {
      // Six bytes are the smallest MULRK, row, first column and last column, and keep the
      // subtraction below from wrapping. A body of 30 bytes holds (30 - 6) / 6 = 4 cells; the RK
      // value of the last is at 4 + 6 * 3 + 2 = 24, and the last column at 28.
      ensureBody(r, 6);
      const size_t cellCount = (r.body.size() - 6) / 6;
      if (cellCount == 0 || chance(3)) {  // the last column
        biffrec::putU16(r.body, r.body.size() - 2, placeValue());
      } else {
        biffrec::putU32(r.body, 4 + 6 * below(cellCount) + 2, kRkValues[below(std::size(kRkValues))]);
      }
      return true;
    }
    case cellsift::kRecordLabelSst:
      ensureBody(r, 10);
      biffrec::putU32(r.body, 6, chance(2) ? below(8) : kIndexes[below(std::size(kIndexes))]);
      return true;
    case cellsift::kRecordLabel:
      ensureBody(r, 8);
      if (chance(3) && r.body.size() > 8) {
        r.body[8] = static_cast<char>(below(2));  // BIFF8's option byte
      } else {
        // The count is one below, equal to or one above the bytes after the eight-byte header. A
        // 13-byte body gives 4, 5 or 6.
        biffrec::putU16(r.body, 6,
                        chance(2) ? static_cast<uint16_t>(r.body.size() - 8 + below(3) - 1)
                                  : kLengths[below(std::size(kLengths))]);
      }
      return true;
    default:  // NUMBER, FORMULA: the value's eight bytes
      ensureBody(r, 14);
      putU64(r.body, 6, kDoubleBits[below(std::size(kDoubleBits))]);
      return true;
  }
}

bool RecordMutator::changeBody(Stream& s) {
  Record& r = s.records[below(s.records.size())];
  // Lets the body double, or grow by 16 bytes if that is more, within kMaxBody: 6 bytes may become
  // 22, and 40 may become 80.
  const size_t room =
      std::min<size_t>(biffrec::kMaxBody, std::max<size_t>(r.body.size() * 2, r.body.size() + 16));
  const bool matched = r.length == r.body.size();
  r.body = byteMutate(r.body, room);
  // A length that agreed is mostly brought along, so that the records behind it still parse; one
  // that already differed is left alone.
  if (matched && !chance(8)) r.length = static_cast<uint16_t>(r.body.size());
  return true;
}

// Joins the bodies of the SST and its CONTINUEs and cuts them up again at random places. Strings
// may be split anywhere, even within their headers.
bool RecordMutator::resplitStringTable(Stream& s) {
  size_t first = 0, last = 0;
  if (!stringTable(s, first, last)) return false;
  std::string table;
  for (size_t i = first; i < last; ++i) table += s.records[i].body;
  // Consecutive cuts bound the pieces, so both ends are included. Equal cuts are allowed and give
  // an empty record: 0, 40, 40 and 100 make pieces of 40, 0 and 60 bytes.
  std::vector<size_t> cuts{0, table.size()};
  const uint32_t parts = 1 + below(4);
  for (uint32_t i = 1; i < parts; ++i) cuts.push_back(below(table.size() + 1));
  // Cuts at each multiple of kMaxBody keep every piece within that size, however the random cuts
  // fall.
  for (size_t at = biffrec::kMaxBody; at < table.size(); at += biffrec::kMaxBody) cuts.push_back(at);
  std::sort(cuts.begin(), cuts.end());
  // Each CONTINUE's first byte may be an option byte, as for a string carried over.
  const bool optionBytes = chance(3);
  std::vector<Record> pieces;
  for (size_t i = 0; i + 1 < cuts.size(); ++i) {
    std::string body = table.substr(cuts[i], cuts[i + 1] - cuts[i]);
    // The first piece stays an SST and never gets the byte. A piece that is already full is
    // skipped, as the byte would take it over kMaxBody.
    if (i > 0 && optionBytes && body.size() < biffrec::kMaxBody)
      body.insert(body.begin(), static_cast<char>(below(2)));
    Record r = recordOf(i == 0 ? cellsift::kRecordSst : cellsift::kRecordContinue, std::move(body));
    // The SST keeps its old tag because it is still the same record to anything that refers to it.
    r.tag = i == 0 ? s.records[first].tag : newTag();
    pieces.push_back(std::move(r));
  }
  s.records.erase(s.records.begin() + static_cast<ptrdiff_t>(first),
                  s.records.begin() + static_cast<ptrdiff_t>(last));
  s.records.insert(s.records.begin() + static_cast<ptrdiff_t>(first), pieces.begin(), pieces.end());
  return true;
}

}  // namespace recmut
