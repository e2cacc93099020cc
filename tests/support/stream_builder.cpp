/*
 * Puts together BIFF record streams in memory, from single little-endian fields up to whole
 * workbooks. Body collects the bytes of one record, and StreamBuilder puts the id and length in
 * front and appends the result to its stream. Sheet positions are not known when the globals are
 * written, so boundSheet leaves a gap that a later sheet() fills; the sheets must therefore begin
 * in the order they were announced. The free functions at the end make single records, whole
 * workbooks and altered copies.
 */
#include "support/stream_builder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace biffbuild {

Body& Body::u8(uint8_t v) {
  out_.push_back(static_cast<char>(v));
  return *this;
}
// Low byte first, and u32 likewise sends its low half first: 0x12345678 becomes 78 56 34 12.
Body& Body::u16(uint16_t v) { return u8(static_cast<uint8_t>(v & 0xFF)).u8(static_cast<uint8_t>(v >> 8)); }
Body& Body::u32(uint32_t v) {
  return u16(static_cast<uint16_t>(v & 0xFFFF)).u16(static_cast<uint16_t>(v >> 16));
}
Body& Body::f64(double v) {
  uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  // Shifting the bits out, lowest byte first, gives the same order on any host; 1.0 ends in F0 3F.
  for (int i = 0; i < 8; ++i) u8(static_cast<uint8_t>(bits >> (8 * i)));
  return *this;
}
Body& Body::bytes(std::string_view b) {
  out_.append(b);
  return *this;
}
Body& Body::zeros(size_t n) {
  out_.append(n, '\0');
  return *this;
}

std::string sstString(std::string_view chars, uint16_t runs, uint32_t extSize) {
  Body b;
  b.u16(static_cast<uint16_t>(chars.size()));
  uint8_t flags = 0;
  // Each flag announces a size field below, and the reader finds the characters by them, so flags
  // and fields must agree. For "ab" with 2 runs and 10 extra bytes: 9 bytes of header, 2
  // characters, then 4 * 2 + 10 zeros, 29 in all.
  if (runs != 0) flags |= 0x08;
  if (extSize != 0) flags |= 0x04;
  b.u8(flags);
  if (runs != 0) b.u16(runs);
  if (extSize != 0) b.u32(extSize);
  b.bytes(chars);
  b.zeros(4u * runs + extSize);
  return b.str();
}

std::string sstStringTwoByte(std::string_view chars) {
  Body b;
  b.u16(static_cast<uint16_t>(chars.size())).u8(0x01);
  for (char c : chars) b.u8(static_cast<uint8_t>(c)).u8(0);
  return b.str();
}

StreamBuilder& StreamBuilder::header(uint16_t id, uint16_t length) {
  out_ += Body().u16(id).u16(length).str();
  return *this;
}

StreamBuilder& StreamBuilder::record(uint16_t id, std::string_view body) {
  // Checked before the header goes out, so a refused body leaves the stream unchanged.
  if (body.size() > 0xFFFF) throw std::length_error("record body over 65535 bytes");
  header(id, static_cast<uint16_t>(body.size()));
  out_.append(body);
  return *this;
}

StreamBuilder& StreamBuilder::raw(std::string_view bytes) {
  out_.append(bytes);
  return *this;
}

StreamBuilder& StreamBuilder::bof(uint16_t type, uint16_t id, uint16_t version) {
  return record(id, Body().u16(version).u16(type).zeros(12).str());
}
StreamBuilder& StreamBuilder::eof() { return record(0x000A, ""); }
StreamBuilder& StreamBuilder::begin() { return record(0x1033, ""); }
StreamBuilder& StreamBuilder::end() { return record(0x1034, ""); }

StreamBuilder& StreamBuilder::boundSheet(std::string_view name, bool biff8, uint8_t optionByte,
                                         int64_t position) {
  Body b;
  b.u32(position < 0 ? 0 : static_cast<uint32_t>(position)).u16(0).u8(static_cast<uint8_t>(name.size()));
  if (biff8) b.u8(optionByte);
  b.bytes(name);
  // The position is the first field of the body, 4 bytes past the record's start, so its offset is
  // taken before the record is appended. A fixed position is not noted, and sheet() then passes
  // over it.
  if (position < 0) sheetFields_.push_back(out_.size() + 4);
  return record(0x0085, b.str());
}

StreamBuilder& StreamBuilder::boundSheetInState(std::string_view name, uint8_t state) {
  Body b;
  b.u32(0).u16(state).u8(static_cast<uint8_t>(name.size())).u8(0).bytes(name);
  sheetFields_.push_back(out_.size() + 4);
  return record(0x0085, b.str());
}

StreamBuilder& StreamBuilder::boundSheetTwoByte(std::string_view utf16le) {
  Body b;
  // The length byte counts characters, so it is half the number of bytes.
  b.u32(0).u16(0).u8(static_cast<uint8_t>(utf16le.size() / 2)).u8(1).bytes(utf16le);
  sheetFields_.push_back(out_.size() + 4);
  return record(0x0085, b.str());
}

StreamBuilder& StreamBuilder::sheet(uint16_t id, uint16_t version) {
  // The position is the offset of the BOF about to be written. After a BOF (20 bytes), one
  // BOUNDSHEET named "A" (13) and an EOF (4), the sheet begins at 37, which goes into bytes 24 to
  // 27. Four bytes replace four, so the other noted offsets stay right. With no gap left, only the
  // BOF is written.
  if (nextSheet_ < sheetFields_.size()) {
    const auto at = static_cast<uint32_t>(out_.size());
    const std::string pos = Body().u32(at).str();
    out_.replace(sheetFields_[nextSheet_], 4, pos);
    nextSheet_ += 1;
  }
  return bof(kWorksheet, id, version);
}

StreamBuilder& StreamBuilder::number(uint16_t row, uint16_t col, double value) {
  return raw(numberRecord(row, col, value));
}
StreamBuilder& StreamBuilder::rk(uint16_t row, uint16_t col, uint32_t rkValue) {
  return record(0x027E, Body().u16(row).u16(col).u16(15).u32(rkValue).str());
}
StreamBuilder& StreamBuilder::mulrk(uint16_t row, uint16_t first, const std::vector<uint32_t>& rks) {
  Body b;
  b.u16(row).u16(first);
  for (uint32_t v : rks) b.u16(15).u32(v);
  // The record closes with its last column: three values from column 2 end at 4.
  b.u16(static_cast<uint16_t>(first + rks.size() - 1));
  return record(0x00BD, b.str());
}
StreamBuilder& StreamBuilder::formula(uint16_t row, uint16_t col, double result, size_t extra) {
  return record(0x0006, Body().u16(row).u16(col).u16(15).f64(result).zeros(extra).str());
}
StreamBuilder& StreamBuilder::formulaResultBytes(uint16_t row, uint16_t col, const uint8_t result[8]) {
  Body b;
  b.u16(row).u16(col).u16(15);
  for (int i = 0; i < 8; ++i) b.u8(result[i]);
  b.zeros(8);
  return record(0x0006, b.str());
}
StreamBuilder& StreamBuilder::label(uint16_t row, uint16_t col, std::string_view text) {
  return raw(labelRecord(row, col, text));
}
StreamBuilder& StreamBuilder::labelSst(uint16_t row, uint16_t col, uint32_t index) {
  return raw(labelSstRecord(row, col, index));
}
StreamBuilder& StreamBuilder::sst(const std::vector<std::string>& strings, uint32_t total, size_t maxBody) {
  Body body;
  body.u32(total == 0 ? static_cast<uint32_t>(strings.size()) : total)
      .u32(static_cast<uint32_t>(strings.size()));
  uint16_t id = 0x00FC;
  // Closes the full record and starts an empty one; every record after the first is a CONTINUE.
  auto carryOn = [&] {
    record(id, body.str());
    id = 0x003C;
    body = Body();
  };
  for (const std::string& s : strings) {
    // Keeps the 3-byte header with at least one character. A string that starts a CONTINUE record
    // this way gets no extra option byte; only cut characters do.
    if (body.size() + 4 > maxBody) carryOn();
    body.u16(static_cast<uint16_t>(s.size())).u8(0);
    for (size_t written = 0;;) {
      // With maxBody 16, "abcdef" as the first string follows 8 bytes of counts and its own 3, so
      // 5 characters fit; "f" goes on in a CONTINUE record after the option byte. An empty string
      // takes 0 and leaves the loop at once.
      const size_t part = std::min(s.size() - written, maxBody - body.size());
      body.bytes(std::string_view(s).substr(written, part));
      written += part;
      if (written == s.size()) break;
      carryOn();
      body.u8(0);  // the continued characters are one-byte as well
    }
  }
  record(id, body.str());
  return *this;
}

std::string numberRecord(uint16_t row, uint16_t col, double value) {
  StreamBuilder s;
  s.record(0x0203, Body().u16(row).u16(col).u16(15).f64(value).str());
  return s.bytes();
}
std::string labelRecord(uint16_t row, uint16_t col, std::string_view text) {
  StreamBuilder s;
  // The characters follow the 16-bit count directly, with no option byte between.
  s.record(0x0204,
           Body().u16(row).u16(col).u16(15).u16(static_cast<uint16_t>(text.size())).bytes(text).str());
  return s.bytes();
}
std::string labelSstRecord(uint16_t row, uint16_t col, uint32_t index) {
  StreamBuilder s;
  s.record(0x00FD, Body().u16(row).u16(col).u16(15).u32(index).str());
  return s.bytes();
}

std::string workbook(const std::vector<SheetPlan>& sheets, const std::vector<std::string>& sst) {
  StreamBuilder s;
  s.bof();
  // All BOUNDSHEETs are written first, in the order of the loop below, so each sheet() fills the
  // gap of its own plan.
  for (const auto& sh : sheets) s.boundSheet(sh.name);
  if (!sst.empty()) s.sst(sst);
  s.eof();
  for (const auto& sh : sheets) {
    s.sheet();
    s.raw(sh.records);
    s.eof();
  }
  return s.bytes();
}

std::string setByte(std::string s, size_t offset, uint8_t value) {
  // An offset past the end throws std::out_of_range; the caller's stream stays as it was, since s
  // is a copy.
  s.at(offset) = static_cast<char>(value);
  return s;
}

std::string truncated(std::string s, size_t length) {
  if (length < s.size()) s.resize(length);
  return s;
}

}  // namespace biffbuild
