#include "summary_writer.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace cli {

void writeSummary(Sink& sink, const SheetGrids& grids) {
  size_t numericRows = 0, numericCols = 0, numbers = 0;
  double sum = 0;
  if (grids.numbers != nullptr) {
    numericRows = standin::rowsOf(grids.numbers);
    numericCols = standin::colsOf(grids.numbers);
    const double* data = standin::doublesOf(grids.numbers);
    // In grid order, as a plain loop would add them; an empty cell adds -0.0,
    // which leaves every sum as it is, so that no branch is mispredicted on
    // the grid's mix of numbers and empty cells.
    constexpr uint64_t kMinusZero = uint64_t{1} << 63;
    for (size_t i = 0, n = numericRows * numericCols; i < n; ++i) {
      const bool number = !std::isnan(data[i]);
      const uint64_t keep = 0 - uint64_t{number};  // all ones for a number
      numbers += number;
      sum += std::bit_cast<double>((std::bit_cast<uint64_t>(data[i]) & keep) | (kMinusZero & ~keep));
    }
  }
  size_t textRows = 0, textCols = 0, texts = 0;
  if (grids.texts != nullptr) {
    textRows = standin::rowsOf(grids.texts);
    textCols = standin::colsOf(grids.texts);
    const vxArray* const* cells = standin::cellsOf(grids.texts);
    for (size_t i = 0, n = textRows * textCols; i < n; ++i) {
      if (cells[i] != nullptr) texts += 1;
    }
  }
  char number[32];
  const size_t length = formatNumber(sum, number);
  sink.write("numeric grid: " + std::to_string(numericRows) + " x " + std::to_string(numericCols) + "\n");
  sink.write("text grid: " + std::to_string(textRows) + " x " + std::to_string(textCols) + "\n");
  sink.write("numbers: " + std::to_string(numbers) + "\n");
  sink.write("texts: " + std::to_string(texts) + "\n");
  sink.write("sum of numbers: " + std::string(number, length) + "\n");
}

void writeKindSummary(Sink& sink, const SheetGrids& grids) {
  const CellReader reader(grids);
  const size_t rows = reader.rows, cols = reader.cols;
  size_t counts[cellsift::kKindLast + 1] = {};
  double sum = 0;
  if (reader.kinds != nullptr) {
    for (size_t i = 0, n = rows * cols; i < n; ++i)
      ++counts[reader.kinds[i] <= cellsift::kKindLast ? reader.kinds[i] : 0];
    // The numbers' grid is kept column by column, the kinds row by row; the sum
    // is taken in the numbers' order, over the cells whose kind is a number.
    constexpr uint64_t kMinusZero = uint64_t{1} << 63;
    for (size_t c = 0; c < cols; ++c) {
      const double* column = reader.numbers + c * rows;
      for (size_t r = 0; r < rows; ++r) {
        const uint64_t keep = 0 - uint64_t{reader.kinds[r * cols + c] == 1};
        sum += std::bit_cast<double>((std::bit_cast<uint64_t>(column[r]) & keep) | (kMinusZero & ~keep));
      }
    }
  }
  char number[32];
  const size_t length = formatNumber(sum, number);
  sink.write("grid: " + std::to_string(rows) + " x " + std::to_string(cols) + "\n");
  sink.write("empty: " + std::to_string(counts[0]) + "\n");
  sink.write("numbers: " + std::to_string(counts[1]) + "\n");
  sink.write("dates: " + std::to_string(counts[cellsift::kKindDate]) + "\n");
  sink.write("durations: " + std::to_string(counts[cellsift::kKindDuration]) + "\n");
  sink.write("texts: " + std::to_string(counts[3]) + "\n");
  sink.write("truth values: " + std::to_string(counts[4]) + "\n");
  sink.write("errors: " + std::to_string(counts[5]) + "\n");
  sink.write("sum of numbers: " + std::string(number, length) + "\n");
}

}  // namespace cli
