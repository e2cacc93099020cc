#include "rendering.h"

#include <optional>
#include <string>
#include <vector>

#include "delimited_writer.h"
#include "destination.h"
#include "json_writer.h"
#include "reading_names.h"
#include "reports.h"

namespace cli {

int writeJsonResult(const std::optional<std::string>& outputPath, const standin::CallResult& result) {
  Destination destination(outputPath);
  if (!destination.open()) return kExitUsage;
  writeJson(destination.sink(), result);
  return destination.finish(callStatus(result));
}

RunEnd writeOutcome(const Options& options, const WriteOptions& writing, const Workbook& book,
                    const standin::CallResult& result, const std::optional<std::string>& sheetBytes) {
  if (writing.format == Format::Json) return {writeJsonResult(options.outputPath, result)};
  // A table on a terminal is read from the top: its notes come under it.
  const bool notesLast = !result.raised && writing.format == Format::Table && writing.toTerminal;
  if (!notesLast) printNotes(options.quiet, result, book.decoder);
  if (result.raised) return {reportRefusal(options.quiet, options.sheet, book, result)};

  Destination destination(options.outputPath);
  if (!destination.open()) return {kExitUsage};
  Sink& sink = destination.sink();
  std::vector<std::string> lines;
  const bool listed = options.names || ((!sheetBytes || sheetBytes->empty()) && book.hasSheetDirectory());
  const bool cells = !result.outputs.empty() && !listed;  // else the plug-in's usage line, or the list
  if (listed && result.outputs.size() >= 2) {
    noteListLimit(options.quiet, book, standin::rowsOf(result.outputs[1].get()));
    writeNames(sink, result.outputs[1].get(), book.decoder, writing.toTerminal);
  }
  if (cells) {
    lines = findingLines(options.quiet, options.outputs == 2, book, sheetBytes, result);
    if (!notesLast)
      for (const auto& line : lines) say("note: " + line);
    writeSheet(writing, sink, exactSheet(result, book.decoder));
  }
  if (notesLast) {
    sink.flush();
    printNotes(options.quiet, result, book.decoder);
    for (const auto& line : lines) say("note: " + line);
  }
  return {destination.finish(kExitOk), cells};
}

}  // namespace cli
