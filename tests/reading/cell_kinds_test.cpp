// The command's reading of a cell's kind and its forms of an error, against
// the core's one vocabulary of kinds and error texts (interface/complete_reading.h).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>

#include "interface/complete_reading.h"
#include "reading/sheet_grids.h"

namespace reading = cellsift::reading;

namespace {

std::string kindForm(cellsift::CellKind kind, double value) {
  char out[64];
  return std::string(out, reading::formatKindValue(kind, value, reading::SheetGrids{}, out));
}

TEST(CellKinds, EveryByteOfTheKindsIsTheCoresKindOrEmpty) {
  for (unsigned byte = 0; byte <= 0xFF; ++byte) {
    std::string_view bytes = "left alone";
    const cellsift::CellKind kind = reading::CellReader::kindOf(static_cast<uint8_t>(byte), nullptr, bytes);
    EXPECT_EQ(static_cast<unsigned>(kind), byte <= cellsift::kKindDuration ? byte : 0u) << "byte " << byte;
    // A text without its string is an empty text; the other kinds have no bytes.
    EXPECT_EQ(bytes, byte == cellsift::kKindText ? "" : "left alone") << "byte " << byte;
  }
}

TEST(CellKinds, AnErrorIsWrittenByTheCoresTextOfItsCode) {
  const struct {
    double code;
    const char* form;
  } cases[] = {
      {cellsift::kErrorNull, "#NULL!"},
      {cellsift::kErrorDiv0, "#DIV/0!"},
      {cellsift::kErrorValue, "#VALUE!"},
      {cellsift::kErrorRef, "#REF!"},
      {cellsift::kErrorName, "#NAME?"},
      {cellsift::kErrorNum, "#NUM!"},
      {cellsift::kErrorNa, "#N/A"},
      {1, "#ERR1"},
      {7.5, "#ERR7.5"},
      {-7, "#ERR-7"},
      {0x107, "#ERR263"},
      {NAN, "#ERRnan"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kindForm(cellsift::kKindError, c.code), c.form) << "code " << c.code;
  }
  // Codes that name no error have no text: 0x107 is no 0x07.
  for (const uint32_t code : {0x01u, 0x08u, 0x2Bu, 0xFFu, 0x107u}) {
    EXPECT_EQ(cellsift::errorText(code), nullptr) << "code " << code;
  }
  EXPECT_EQ(kindForm(cellsift::kKindBool, 1), "TRUE");
  EXPECT_EQ(kindForm(cellsift::kKindBool, 0), "FALSE");
}

}  // namespace
