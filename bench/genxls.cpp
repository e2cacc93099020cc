// cellsift_genxls: writes a generated benchmark workbook as an .xls compound
// file (the BIFF8 stream as its "Workbook" stream), and optionally the bare
// stream and the facts that a complete reader must find, as JSON.
//
//   cellsift_genxls --cells 10000000 -o big.xls [--stream big.biff] [--facts big.json]
//                   [--rows N] [--cols N] [--seed N] [--whole-strings]
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sheet_generator.h"

namespace {

// Turns the command line into a sheetgen::Shape, has the generator build the complete workbook
// stream in memory, and then writes what was asked for: the compound file, the bare stream and the
// facts. The facts also go to stdout on each run that gets as far as writing. The writers report
// to stderr and return false on failure; main gathers their results, so one failed file does not
// keep the next from being tried. The exit code is 2 for bad arguments or a failed generation, 1
// for a failed write and 0 otherwise.
int usage() {
  std::fprintf(stderr,
               "usage: cellsift_genxls (--cells N | --rows N) [--cols N] [--seed N] [--whole-strings]\n"
               "                       -o FILE.xls [--stream FILE.biff] [--facts FILE.json]\n");
  return 2;
}

bool writeXls(const std::string& path, const std::vector<uint8_t>& stream) {
  GError* error = nullptr;
  GsfOutput* sink = gsf_output_stdio_new(path.c_str(), &error);
  if (sink == nullptr) {
    std::fprintf(stderr, "cellsift_genxls: %s: %s\n", path.c_str(), error != nullptr ? error->message : "?");
    if (error != nullptr) g_error_free(error);
    return false;
  }
  GsfOutfile* ole = gsf_outfile_msole_new(sink);
  // The compound file holds its own reference to the sink, so this one can go at once; the sink
  // then lives as long as ole.
  g_object_unref(sink);
  GsfOutput* child = gsf_outfile_new_child(ole, "Workbook", FALSE);
  bool ok = true;
  size_t at = 0;
  while (ok && at < stream.size()) {
    // Pieces of at most 1 MiB: a stream of 2.5 MiB goes out as 1, 1 and 0.5 MiB. An empty stream
    // skips the loop and leaves an empty child.
    const size_t part = std::min<size_t>(stream.size() - at, size_t{1} << 20);
    ok = gsf_output_write(child, part, stream.data() + at) != 0;
    at += part;
  }
  // The close stands before "&& ok" so that it runs even after a failed write. The child must be
  // closed before its container, whose own close completes the compound file.
  ok = gsf_output_close(child) != 0 && ok;
  g_object_unref(child);
  ok = gsf_output_close(GSF_OUTPUT(ole)) != 0 && ok;
  g_object_unref(ole);
  if (!ok) std::fprintf(stderr, "cellsift_genxls: writing %s failed\n", path.c_str());
  return ok;
}

bool writeFile(const std::string& path, const void* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    std::perror(path.c_str());
    return false;
  }
  const bool ok = std::fwrite(data, 1, size, f) == size;
  // fclose comes first: it releases the file even after a short write, and flushing the buffered
  // rest can itself fail.
  return std::fclose(f) == 0 && ok;
}

// The arguments must keep the order of the keys in the format. The casts make 64-bit counts match
// %llu on platforms where uint64_t is another type, and 17 significant digits let the sum be read
// back as the same double.
std::string factsJson(const sheetgen::Shape& shape, const sheetgen::Facts& f) {
  char buffer[2048];
  std::snprintf(
      buffer, sizeof buffer,
      "{\"rows\": %u, \"cols\": %u, \"seed\": %llu, \"cells\": %llu, \"number_cells\": %llu, "
      "\"rk_cells\": %llu, \"mulrk_records\": %llu, \"rk_records\": %llu, \"double_cells\": %llu, "
      "\"formula_cells\": %llu, \"text_cells\": %llu, \"blank_cells\": %llu, \"unique_strings\": %llu, "
      "\"string_bytes\": %llu, \"text_cell_bytes\": %llu, \"continue_records\": %llu, "
      "\"cut_strings\": %llu, \"numeric_rows\": %u, \"numeric_cols\": %u, \"text_rows\": %u, "
      "\"text_cols\": %u, \"number_sum\": %.17g, \"stream_bytes\": %llu}\n",
      shape.rows, shape.cols, static_cast<unsigned long long>(shape.seed),
      static_cast<unsigned long long>(f.cells), static_cast<unsigned long long>(f.numberCells),
      static_cast<unsigned long long>(f.rkCells), static_cast<unsigned long long>(f.mulrkRecords),
      static_cast<unsigned long long>(f.rkRecords), static_cast<unsigned long long>(f.doubleCells),
      static_cast<unsigned long long>(f.formulaCells), static_cast<unsigned long long>(f.textCells),
      static_cast<unsigned long long>(f.blankCells), static_cast<unsigned long long>(f.uniqueStrings),
      static_cast<unsigned long long>(f.stringBytes), static_cast<unsigned long long>(f.textCellBytes),
      static_cast<unsigned long long>(f.continueRecords), static_cast<unsigned long long>(f.cutStrings),
      f.numericRows, f.numericCols, f.textRows, f.textCols, f.numberSum,
      static_cast<unsigned long long>(f.streamBytes));
  return buffer;
}

}  // namespace

int main(int argc, char** argv) {
  sheetgen::Shape shape;
  uint64_t cells = 0;
  bool rowsGiven = false;
  std::string xlsPath, streamPath, factsPath;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    // Tested before hasValue because it is the one option without a value, so it may come last.
    if (arg == "--whole-strings") {
      shape.cutStrings = false;
    } else if (!hasValue) {
      return usage();
    } else if (arg == "--cells") {
      cells = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--rows") {
      shape.rows = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
      rowsGiven = true;
    } else if (arg == "--cols") {
      shape.cols = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (arg == "--seed") {
      // Base 0 also takes prefixed seeds: 0x10 is 16 and 010 is 8, while the other numbers are
      // read as decimal.
      shape.seed = std::strtoull(argv[++i], nullptr, 0);
    } else if (arg == "-o") {
      xlsPath = argv[++i];
    } else if (arg == "--stream") {
      streamPath = argv[++i];
    } else if (arg == "--facts") {
      factsPath = argv[++i];
    } else {
      return usage();
    }
  }
  if (xlsPath.empty() && streamPath.empty()) return usage();
  // An explicit --rows wins over --cells. The rows are derived only after the loop, so --cols
  // counts wherever it stood; a --cells value that is not a number parses as 0 and ends in the
  // usage text.
  if (!rowsGiven) {
    if (cells == 0) return usage();
    shape.rows = sheetgen::rowsForCells(cells, shape.cols);
  }

  sheetgen::Workbook book;
  try {
    book = sheetgen::generate(shape);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cellsift_genxls: %s\n", e.what());
    return 2;
  }
  gsf_init();
  bool ok = true;
  // Each write stands left of "&& ok", so an earlier failure is remembered without skipping it.
  if (!xlsPath.empty()) ok = writeXls(xlsPath, book.stream) && ok;
  if (!streamPath.empty()) ok = writeFile(streamPath, book.stream.data(), book.stream.size()) && ok;
  const std::string json = factsJson(shape, book.facts);
  if (!factsPath.empty()) ok = writeFile(factsPath, json.data(), json.size()) && ok;
  gsf_shutdown();
  std::fputs(json.c_str(), stdout);
  return ok ? 0 : 1;
}
