// A sheet's details read in the same call as its cells: a hand-built BIFF8
// workbook with a shared and an array formula, a merged range, a hidden row and
// columns, a note (OBJ, TXO and its CONTINUE texts, NOTE) and a link with its
// tip, and a hidden second sheet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reading/complete_call.h"
#include "support/stream_builder.h"

namespace reading = cellsift::reading;

namespace {

std::string le16(uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string le32(uint32_t v) {
  return le16(static_cast<uint16_t>(v & 0xFFFF)) + le16(static_cast<uint16_t>(v >> 16));
}
std::string utf16(const std::string& ascii) {
  std::string out;
  for (const char c : ascii) out += std::string{c, '\0'};
  return out;
}

// FORMULA (BIFF8): the cell, its XF, a result, flags, a reserved word, the tokens.
std::string formula(uint16_t row, uint16_t col, const std::string& tokens) {
  return le16(row) + le16(col) + le16(15) + std::string(8, '\0') + le16(0) + le32(0) +
         le16(static_cast<uint16_t>(tokens.size())) + tokens;
}
std::string tExp(uint16_t row, uint16_t col) { return "\x01" + le16(row) + le16(col); }
std::string record(uint16_t id, const std::string& body) {
  return le16(id) + le16(static_cast<uint16_t>(body.size())) + body;
}

void ignore(const standin::CallResult&) {}

std::string sheetRecords() {
  std::string s;
  // A shared formula over A2:B2 (tRefN one row up): A1 at A2, B1 at B2.
  s += record(0x0006, formula(1, 0, tExp(1, 0)));
  s += record(0x04BC, le16(1) + le16(1) + std::string("\x00\x01\x00\x02", 4) + le16(5) + "\x2C" +
                          le16(0xFFFF) + le16(0xC000));
  s += record(0x0006, formula(1, 1, tExp(1, 0)));
  // An array formula over A4:A5: {=A1:A2*2}.
  s += record(0x0006, formula(3, 0, tExp(3, 0)));
  const std::string arrayTokens =
      "\x25" + le16(0) + le16(1) + le16(0xC000) + le16(0xC000) + "\x1E" + le16(2) + "\x05";
  s += record(0x0221, le16(3) + le16(4) + std::string("\x00\x00", 2) + le16(0) + le32(0) +
                          le16(static_cast<uint16_t>(arrayTokens.size())) + arrayTokens);
  s += record(0x0006, formula(4, 0, tExp(3, 0)));
  // Row 6 hidden; columns D and E hidden.
  s += record(0x0208, le16(5) + le16(0) + le16(1) + le16(0) + le16(0) + le16(0) + le16(0x0020) + le16(15));
  s += record(0x007D, le16(3) + le16(4) + le16(0) + le16(15) + le16(0x0001) + le16(0));
  // A7:C8 merged.
  s += record(0x00E5, le16(1) + le16(6) + le16(7) + le16(0) + le16(2));
  // A note's object (its id 1), its text in a CONTINUE after the TXO, then its runs.
  s += record(0x005D, le16(0x15) + le16(0x12) + le16(0x19) + le16(1) + std::string(14, '\0') + le32(0));
  s += record(0x01B6, le16(0x12) + le16(0) + std::string(6, '\0') + le16(8) + le16(16) + le32(0));
  s += record(0x003C, std::string("\x00", 1) + "two\rline");
  s += record(0x003C, std::string(16, '\0'));
  // A link on A10 to a URL, with the text shown, and its tip.
  const std::string url = utf16("http://example.org/") + std::string(2, '\0');
  const std::string urlMoniker("\xE0\xC9\xEA\x79\xF9\xBA\xCE\x11\x8C\x82\x00\xAA\x00\x4B\xA9\x0B", 16);
  s += record(0x01B8, le16(9) + le16(9) + le16(0) + le16(0) + std::string(16, '\0') + le32(2) + le32(0x17) +
                          le32(3) + utf16("Ex") + std::string(2, '\0') + urlMoniker +
                          le32(static_cast<uint32_t>(url.size())) + url);
  s += record(0x0800,
              le16(0x0800) + le16(9) + le16(9) + le16(0) + le16(0) + utf16("tip") + std::string(2, '\0'));
  // The note on C1, by Ann, naming object 1.
  s += record(0x001C, le16(0) + le16(2) + le16(0) + le16(1) + le16(3) + std::string("\x00", 1) + "Ann");
  return s;
}

TEST(SheetDetails, ComeWithTheCellsOfTheSheetRead) {
  std::string stream = biffbuild::workbook({{"A", sheetRecords()}, {"B", biffbuild::numberRecord(0, 0, 1)}});
  // The second BOUNDSHEET's options: hidden.
  const size_t second = stream.find(std::string("\x85\x00", 2), stream.find(std::string("\x85\x00", 2)) + 1);
  ASSERT_NE(second, std::string::npos);
  stream[second + 8] = 1;
  const standin::ArrayPtr input = standin::makeUint8Row(stream);

  reading::SheetDetails details;
  const reading::CompleteRead read =
      reading::readCompleteAt(input.get(), 0, &ignore, {nullptr, nullptr}, &details);
  ASSERT_TRUE(read.gaveSheet()) << read.result.error.message;
  std::vector<std::string> formulas;
  for (const auto& f : details.formulas)
    formulas.push_back(reading::rangeName({f.row, f.row, f.col, f.col}) + " " + reading::shownFormula(f));
  EXPECT_EQ(formulas, (std::vector<std::string>{"A2 =A1", "B2 =B1", "A4 {=A1:A2*2}", "A5 {=A1:A2*2}"}));
  ASSERT_EQ(details.merged.size(), 1u);
  EXPECT_EQ(reading::rangeName(details.merged[0]), "A7:C8");
  EXPECT_EQ(details.hiddenRows, (std::vector<uint32_t>{5}));
  EXPECT_EQ(details.hiddenCols, (std::vector<uint32_t>{3, 4}));
  ASSERT_EQ(details.notes.size(), 1u);
  EXPECT_EQ(details.notes[0].row, 0u);
  EXPECT_EQ(details.notes[0].col, 2u);
  EXPECT_EQ(details.notes[0].author, "Ann");
  EXPECT_EQ(details.notes[0].text, "two\nline");
  ASSERT_EQ(details.links.size(), 1u);
  EXPECT_EQ(details.links[0].kind, "url");
  EXPECT_EQ(details.links[0].target, "http://example.org/");
  EXPECT_EQ(details.links[0].text, "Ex");
  EXPECT_EQ(details.links[0].tip, "tip");
  EXPECT_EQ(details.state, reading::SheetState::Visible);

  reading::SheetDetails second_;
  reading::readCompleteAt(input.get(), 1, &ignore, {nullptr, nullptr}, &second_);
  EXPECT_EQ(second_.state, reading::SheetState::Hidden);
  EXPECT_TRUE(second_.formulas.empty());
  EXPECT_TRUE(second_.merged.empty());

  // Without the details asked for, the cells are the same.
  const reading::CompleteRead plain = reading::readCompleteAt(input.get(), 0, &ignore);
  ASSERT_TRUE(plain.gaveSheet());
  EXPECT_EQ(standin::rowsOf(plain.result.outputs[0].get()), standin::rowsOf(read.result.outputs[0].get()));
}

}  // namespace
