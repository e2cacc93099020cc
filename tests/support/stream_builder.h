// Builds BIFF record streams for tests: records by kind, lengths filled in,
// BOUNDSHEET positions patched when a sheet begins, and damage helpers to apply
// afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace biffbuild {

// Little-endian body bytes.
class Body {
 public:
  Body& u8(uint8_t v);
  Body& u16(uint16_t v);
  Body& u32(uint32_t v);
  Body& f64(double v);
  Body& bytes(std::string_view b);
  Body& zeros(size_t n);
  const std::string& str() const { return out_; }
  size_t size() const { return out_.size(); }

 private:
  std::string out_;
};

// One shared string as the table stores it: count, flags, [runs], [ext], chars, [runs], [ext].
std::string sstString(std::string_view chars, uint16_t runs = 0, uint32_t extSize = 0);
// The same string stored in two-byte characters (each byte of `chars` followed by 0).
std::string sstStringTwoByte(std::string_view chars);

constexpr uint16_t kBof8 = 0x0809;
constexpr uint16_t kVersion8 = 0x0600;
constexpr uint16_t kVersion5 = 0x0500;
constexpr uint16_t kGlobals = 0x0005;
constexpr uint16_t kWorksheet = 0x0010;

class StreamBuilder {
 public:
  // Any record: header with the body's length, then the body.
  StreamBuilder& record(uint16_t id, std::string_view body);
  // A header whose declared length need not match what follows.
  StreamBuilder& header(uint16_t id, uint16_t length);
  StreamBuilder& raw(std::string_view bytes);

  StreamBuilder& bof(uint16_t type = kGlobals, uint16_t id = kBof8, uint16_t version = kVersion8);
  StreamBuilder& eof();
  StreamBuilder& begin();
  StreamBuilder& end();

  // A BOUNDSHEET whose position is patched by the matching sheet() call (in order),
  // or fixed when `position` is given.
  StreamBuilder& boundSheet(std::string_view name, bool biff8 = true, uint8_t optionByte = 0,
                            int64_t position = -1);
  // The same (BIFF8) for a sheet in `state`: 1 hidden, 2 very hidden.
  StreamBuilder& boundSheetInState(std::string_view name, uint8_t state);
  // The same with a BIFF8 name in two-byte characters (UTF-16LE bytes).
  StreamBuilder& boundSheetTwoByte(std::string_view utf16le);
  // Patches the next unpatched BOUNDSHEET with the current offset and writes a worksheet BOF.
  StreamBuilder& sheet(uint16_t id = kBof8, uint16_t version = kVersion8);

  StreamBuilder& number(uint16_t row, uint16_t col, double value);
  StreamBuilder& rk(uint16_t row, uint16_t col, uint32_t rk);
  StreamBuilder& mulrk(uint16_t row, uint16_t first, const std::vector<uint32_t>& rks);
  StreamBuilder& formula(uint16_t row, uint16_t col, double result, size_t extra = 8);
  StreamBuilder& formulaResultBytes(uint16_t row, uint16_t col, const uint8_t result[8]);
  StreamBuilder& label(uint16_t row, uint16_t col, std::string_view text);
  StreamBuilder& labelSst(uint16_t row, uint16_t col, uint32_t index);
  // An SST of one-byte strings whose records hold at most `maxBody` body bytes, as
  // Excel writes them: a record full at a string's start goes on in a CONTINUE
  // record; a string whose characters do not fit is cut there (its 3-byte header
  // and at least one character stay together) and goes on in a CONTINUE record
  // after an option byte of 0.
  StreamBuilder& sst(const std::vector<std::string>& strings, uint32_t total = 0, size_t maxBody = 8224);

  size_t size() const { return out_.size(); }
  const std::string& bytes() const { return out_; }

 private:
  std::string out_;
  std::vector<size_t> sheetFields_;  // offsets of BOUNDSHEET position fields to patch
  size_t nextSheet_ = 0;
};

// A BIFF8 workbook: globals (BOF, BOUNDSHEETs, optional SST, EOF) then each sheet.
struct SheetPlan {
  std::string name;
  std::string records;  // the sheet's cell records, between its BOF and EOF
};
std::string workbook(const std::vector<SheetPlan>& sheets, const std::vector<std::string>& sst = {});

// Damage helpers.
std::string setByte(std::string s, size_t offset, uint8_t value);
std::string truncated(std::string s, size_t length);

// Cell records alone (to put into SheetPlan::records).
std::string numberRecord(uint16_t row, uint16_t col, double value);
std::string labelRecord(uint16_t row, uint16_t col, std::string_view text);
std::string labelSstRecord(uint16_t row, uint16_t col, uint32_t index);

}  // namespace biffbuild
