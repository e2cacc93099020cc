/*
 * Cuts a byte string into records, joins them back, and keeps the stream offsets stored in
 * BOUNDSHEET bodies right while a caller changes the records in between. Offsets go stale as soon
 * as a body changes size, so linkSheetPositions has to run on the stream as parsed, turning
 * offsets into tags. After the changes patchSheetPositions turns the tags back into offsets, and
 * serialise comes last. The readers and writers of numbers check their bounds themselves, so short
 * bodies need no test before a call.
 */
#include "biff_records.h"

#include <algorithm>
#include <utility>

namespace biffrec {

uint16_t u16At(std::string_view bytes, size_t at) {
  if (at > bytes.size() || bytes.size() - at < 2) return 0;
  // Each byte goes through uint8_t because char may be signed: 0xFF would otherwise widen to -1
  // and set the high byte too.
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
}

uint32_t u32At(std::string_view bytes, size_t at) {
  // All four bytes or nothing: with three left the result is 0, not the low half alone.
  if (at > bytes.size() || bytes.size() - at < 4) return 0;
  return static_cast<uint32_t>(u16At(bytes, at)) | static_cast<uint32_t>(u16At(bytes, at + 2)) << 16;
}

void putU16(std::string& bytes, size_t at, uint16_t value) {
  if (at > bytes.size() || bytes.size() - at < 2) return;
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

void putU32(std::string& bytes, size_t at, uint32_t value) {
  if (at > bytes.size() || bytes.size() - at < 4) return;
  putU16(bytes, at, static_cast<uint16_t>(value & 0xFFFF));
  putU16(bytes, at + 2, static_cast<uint16_t>(value >> 16));
}

bool isBof(uint16_t id) {
  return id == cellsift::kRecordBofBiff2 || id == cellsift::kRecordBofBiff3 ||
         id == cellsift::kRecordBofBiff4 || id == cellsift::kRecordBofBiff5;
}

bool isCell(uint16_t id) {
  // A record that a reading stores a cell of, save STRING (its cell is the FORMULA's before it).
  const cellsift::RecordInfo* row = cellsift::recordInfo(id);
  return row != nullptr && row->holds != cellsift::CellValue::None &&
         row->holds != cellsift::CellValue::FormulaText;
}

Stream parse(std::string_view bytes) {
  Stream stream;
  size_t count = 0;
  // The min keeps `at` from passing the end, so the unsigned subtraction in the condition cannot
  // wrap.
  for (size_t at = 0; bytes.size() - at >= 4; ++count)
    at = std::min(bytes.size(), at + 4 + u16At(bytes, at + 2));
  stream.records.reserve(count + 16);  // room for the records a change puts in
  size_t at = 0;
  while (bytes.size() - at >= 4) {
    Record r;
    r.id = u16At(bytes, at);
    r.length = u16At(bytes, at + 2);
    const size_t body = at + 4;
    // A header declaring 10 bytes with 3 left gives length 10 and a 3-byte body.
    const size_t taken = std::min<size_t>(r.length, bytes.size() - body);
    r.body.assign(bytes.substr(body, taken));
    r.tag = static_cast<int64_t>(stream.records.size());
    stream.records.push_back(std::move(r));
    at = body + taken;
  }
  stream.tail.assign(bytes.substr(at));
  return stream;
}

std::string serialise(const Stream& stream) {
  std::string out;
  size_t size = stream.tail.size();
  for (const Record& r : stream.records) size += 4 + r.body.size();
  out.reserve(size);
  for (const Record& r : stream.records) {
    out.push_back(static_cast<char>(r.id & 0xFF));
    out.push_back(static_cast<char>(r.id >> 8));
    // The length field is written as it stands, not taken from the body, so a change that resizes
    // a body must set it too, or a later parse cuts the records elsewhere.
    out.push_back(static_cast<char>(r.length & 0xFF));
    out.push_back(static_cast<char>(r.length >> 8));
    out += r.body;
  }
  out += stream.tail;
  return out;
}

std::vector<size_t> offsets(const Stream& stream) {
  std::vector<size_t> out;
  out.reserve(stream.records.size());
  size_t at = 0;
  for (const Record& r : stream.records) {
    out.push_back(at);
    at += 4 + r.body.size();
  }
  return out;
}

void linkSheetPositions(Stream& stream) {
  // The BOUNDSHEETs by position; the offsets grow, so one walk meets each position.
  std::vector<std::pair<size_t, Record*>> sheets;
  for (Record& r : stream.records) {
    // The pointers hold because no record is added or removed during the walk.
    if (r.id == cellsift::kRecordBoundSheet && r.body.size() >= 4) sheets.emplace_back(u32At(r.body, 0), &r);
  }
  if (sheets.empty()) return;
  std::sort(sheets.begin(), sheets.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  size_t next = 0, at = 0;
  for (const Record& r : stream.records) {
    while (next < sheets.size() && sheets[next].first < at) ++next;
    for (; next < sheets.size() && sheets[next].first == at; ++next) sheets[next].second->target = r.tag;
    at += 4 + r.body.size();
  }
}

void patchSheetPositions(Stream& stream) {
  // The linked BOUNDSHEETs by target; the first record of a tag gives the position.
  std::vector<std::pair<int64_t, Record*>> sheets;
  for (Record& r : stream.records) {
    if (r.id == cellsift::kRecordBoundSheet && r.target >= 0) sheets.emplace_back(r.target, &r);
  }
  if (sheets.empty()) return;
  std::sort(sheets.begin(), sheets.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<bool> patched(sheets.size(), false);
  size_t at = 0;
  for (const Record& r : stream.records) {
    // Changes may have reordered the tags, so each record searches for its own instead of walking
    // both lists together.
    auto it = std::lower_bound(sheets.begin(), sheets.end(), r.tag,
                               [](const auto& entry, int64_t tag) { return entry.first < tag; });
    for (; it != sheets.end() && it->first == r.tag; ++it) {
      const size_t i = static_cast<size_t>(it - sheets.begin());
      if (patched[i]) continue;
      // Overwrites four bytes in place, so no body changes size and the running offset stays
      // right.
      putU32(it->second->body, 0, static_cast<uint32_t>(at));
      patched[i] = true;
    }
    at += 4 + r.body.size();
  }
}

std::vector<std::string> sheetNames(std::string_view bytes) {
  std::vector<std::string> names;
  bool biff8 = false;
  size_t at = 0;
  while (bytes.size() - at >= 4) {
    const uint16_t id = u16At(bytes, at), length = u16At(bytes, at + 2);
    const size_t body = at + 4;
    if (id == cellsift::kRecordEof || bytes.size() - body < length) break;
    const std::string_view b = bytes.substr(body, length);
    if (isBof(id) && length >= 2) biff8 = u16At(b, 0) == kVersion8;
    if (id == cellsift::kRecordBoundSheet && length >= 7) {
      const size_t n = static_cast<uint8_t>(b[6]);
      // BIFF8 has one more byte between the count and the characters. A 13-byte body holds a name
      // of 5 (8 + 5); a count of 6 is skipped.
      const size_t chars = biff8 ? 8 : 7;
      if (chars + n <= b.size()) names.emplace_back(b.substr(chars, n));
    }
    at = body + length;
  }
  return names;
}

}  // namespace biffrec
