#include "summary_writer.h"

#include <cmath>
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
    for (size_t i = 0, n = numericRows * numericCols; i < n; ++i) {
      if (std::isnan(data[i])) continue;
      numbers += 1;
      sum += data[i];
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

}  // namespace cli
