// cellsift: prints a sheet of an .xls workbook, read completely by the cellsift
// plug-in's core, or exactly by the plug-in module, through the stand-in host.
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch_runs.h"
#include "cli_options.h"
#include "complete_run.h"
#include "exit_status.h"
#include "output_file.h"
#include "plugin_call.h"
#include "rendering.h"
#include "saying.h"
#include "sheet_writer.h"
#include "workbook.h"

namespace cli {
namespace {

// What a run of one sheet holds when it ends: kept by main, so that the process
// can end without freeing the workbook and the sheet's cells.
struct OneRun {
  std::optional<Workbook> book;
  standin::CallResult result;
  CompleteRead complete;
};

// FILE [SHEET]: one sheet, the sheet list, or the stream.
RunEnd runOne(const Options& options, const WriteOptions& writing, OneRun& held) {
  Workbook& book = held.book.emplace(options.files[0]);
  standin::PluginEntry entry = nullptr;
  if (const auto status = openWorkbook(options, book, entry)) return {*status};
  if (!options.exact()) return runComplete(options, writing, book, held.complete);
  if (options.names && !book.hasSheetDirectory() && options.format != Format::Json)
    return {writeOneSheetList(writing, options.outputPath, book)};
  std::optional<std::string> sheetBytes;
  if (const auto status = resolveSheet(options, entry, book, sheetBytes)) return {*status};
  held.result = callForSheet(options.outputs, entry, book, sheetBytes);
  return writeOutcome(options, writing, book, held.result, sheetBytes);
}

// Whether the run names no sheet and reads one: --call keeps the plug-in's own
// call without a sheet (its sheet list), and --dump-stream reads none.
bool readsFirstSheet(const Options& options) {
  return !options.names && !options.sheet && !options.sheetIndex && !options.dumpStream &&
         options.reading != Reading::Call;
}

RunEnd run(const Options& options, const WriteOptions& writing, OneRun& held) {
  for (const auto& path : options.files) {
    if (options.outputPath && path != "-" && sameFile(path, *options.outputPath)) {
      say("-o " + *options.outputPath + " names the input file; cellsift does not write over its input");
      return {kExitUsage};
    }
  }
  if (options.allSheets) return {runAllSheets(options, writing)};
  if (options.files.size() > 1) return {runNames(options, writing)};
  if (readsFirstSheet(options)) {
    // FILE alone reads its first sheet, as other converters do; --names lists them.
    Options first = options;
    first.sheetIndex = 1;
    return runOne(first, writing, held);
  }
  return runOne(options, writing, held);
}

// The process ends here, without tearing down what it holds: tearing down
// millions of cell strings one by one would take longer than reading them, and
// the system takes the memory back.
[[noreturn]] void endWithoutTeardown(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace
}  // namespace cli

int main(int argc, char** argv) {
#if defined(_WIN32)
  // Workbooks in, JSON and text out, byte for byte: no \r\n translation.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
#if !defined(_WIN32)
  // A write past the file size limit (ulimit -f) fails with EFBIG, and is
  // reported like any failed write, instead of ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  cli::removeTemporariesOnSignals();
  std::vector<std::string> args(argv + 1, argv + argc);
  cli::Options options;
  if (const auto problem = cli::parseOptions(args, options)) {
    std::fprintf(stderr, "cellsift: %s\n%sTry 'cellsift --help' for more.\n", problem->c_str(),
                 cli::kUsageLine);
    return cli::kExitUsage;
  }
  if (options.help) {
    std::fputs(cli::kHelpText, stdout);
    return std::fflush(stdout) == 0 ? cli::kExitOk : cli::kExitUsage;
  }
  if (options.version) {
    std::fputs("cellsift " CELLSIFT_VERSION "\n", stdout);
    return std::fflush(stdout) == 0 ? cli::kExitOk : cli::kExitUsage;
  }
  try {
    const cli::WriteOptions writing = cli::writeOptionsOf(options);
    cli::OneRun held;
    const cli::RunEnd end = cli::run(options, writing, held);
    if (end.withoutTeardown) cli::endWithoutTeardown(end.status);
    return end.status;
  } catch (const std::bad_alloc&) {
    std::fputs("cellsift: out of memory: the system gave the command no more\n", stderr);
    return cli::kExitOutOfMemory;
  } catch (const std::exception& e) {
    // The host's arrays made outside a call say so when it has no memory for them.
    const bool memory = std::string_view(e.what()).rfind("standin:outOfMemory: ", 0) == 0;
    std::fprintf(stderr, memory ? "cellsift: out of memory: %s\n" : "cellsift: %s\n",
                 memory ? e.what() + std::strlen("standin:outOfMemory: ") : e.what());
    return memory ? cli::kExitOutOfMemory : cli::kExitUsage;
  }
}
