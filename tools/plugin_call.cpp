#include "plugin_call.h"

#include <optional>
#include <string>
#include <vector>

#include "exit_status.h"
#include "plugin_loader.h"
#include "reading/sheet_grids.h"
#include "reading/text_codec.h"
#include "reading_names.h"
#include "rendering.h"
#include "reports.h"

namespace cli {

standin::PluginEntry plugin(const std::optional<std::string>& path) {
  static bool tried = false;
  static standin::PluginEntry entry = nullptr;
  if (tried) return entry;
  tried = true;
  const std::string pluginPath = path ? *path : defaultPluginPath();
  std::string error;
  entry = loadPlugin(pluginPath, error);
  if (entry == nullptr) say("cannot load the plug-in " + pluginPath + ": " + error);
  return entry;
}

standin::CallResult callForList(standin::PluginEntry entry, const Workbook& book) {
  standin::CallResult list = standin::callPlugin(entry, 2, {book.input.get()});
  reportLeftovers(list);
  return list;
}

bool hasList(const standin::CallResult& list) {
  // The names are the second output, which is why callForList asks for two; the size is tested
  // before that output is read.
  return !list.raised && list.outputs.size() >= 2 && list.outputs[1] != nullptr;
}

std::vector<std::string> namesOf(const vxArray* list) {
  std::vector<std::string> names(standin::rowsOf(list) * standin::colsOf(list));
  for (size_t i = 0; i < names.size(); ++i) {
    // A null cell leaves its string empty instead of being dropped, so names[i] stays entry i of
    // the list and sheetByIndex can count by place.
    const vxArray* cell = standin::cellAt(list, i);
    if (cell != nullptr) charBytes(cell, names[i]);
  }
  return names;
}

namespace {

// SHEET or --sheet: the name as the plug-in is to get it, in the workbook's code page.
std::optional<int> sheetByName(const Options& options, const Workbook& book, std::string& bytes) {
  const std::string& typed = *options.sheet;
  if (options.format == Format::Json || options.rawText || !isUtf8(typed)) {
    bytes = typed;
  } else {
    const auto encoded = book.decoder.encode(typed);
    if (!encoded) {
      say("the sheet name '" + typed + "' cannot be written in the workbook's code page (" + book.charset +
          "), so no sheet of " + book.source.name + " has it");
      return kExitUsage;
    }
    bytes = *encoded;
  }
  if (!book.hasSheetDirectory() && options.format != Format::Json && !options.quiet)
    say("note: " + oneSheetLine(book, ": only its first sheet comes back; the sheet name is not used",
                                "; the sheet name is not used"));
  return std::nullopt;
}

// --sheet-index N: the N-th name of the sheet list.
std::optional<int> sheetByIndex(const Options& options, standin::PluginEntry entry, const Workbook& book,
                                std::optional<std::string>& sheetBytes) {
  const unsigned index = *options.sheetIndex;
  const std::string asked = "--sheet-index " + std::to_string(index);
  const std::string& name = book.source.name;
  if (!book.hasSheetDirectory()) {
    if (index == 1) return std::nullopt;
    say(oneSheetLine(book, ": only its first sheet comes back; " + asked + " is past it",
                     "; " + asked + " is past its one sheet"));
    return kExitUsage;
  }
  const standin::CallResult list = callForList(entry, book);
  if (!hasList(list))  // the sheet list cannot be had: that call's outcome
    return options.format == Format::Json ? writeJsonResult(options.outputPath, list)
                                          : reportFailedList(options.quiet, options.sheet, book, list);
  const std::vector<std::string> names = namesOf(list.outputs[1].get());
  if (names.empty()) {
    say(name + " holds no sheets");
    return kExitUsage;
  }
  if (index > names.size()) {
    say(name + " has " + std::to_string(names.size()) + (names.size() == 1 ? " sheet" : " sheets") + "; " +
        asked + " is out of range");
    return kExitUsage;
  }
  if (names[index - 1].empty()) {
    say("sheet " + std::to_string(index) + " of " + name + " has an empty name, which cannot be asked for");
    return kExitUsage;
  }
  warnOfLaterNamesake(options.quiet, options.format, book, names, index);
  sheetBytes = names[index - 1];
  return std::nullopt;
}

}  // namespace

std::optional<int> resolveSheet(const Options& options, standin::PluginEntry entry, const Workbook& book,
                                std::optional<std::string>& sheetBytes) {
  // --sheet wins when both options are set; with neither, sheetBytes is left as the caller passed
  // it.
  if (options.sheet) {
    std::string bytes;
    if (const auto status = sheetByName(options, book, bytes)) return status;
    sheetBytes = bytes;
    return std::nullopt;
  }
  if (options.sheetIndex) return sheetByIndex(options, entry, book, sheetBytes);
  return std::nullopt;
}

standin::CallResult callForSheet(int outputs, standin::PluginEntry entry, const Workbook& book,
                                 const std::optional<std::string>& sheetBytes) {
  standin::ArrayPtr sheetArray;
  std::vector<const vxArray*> inputs{book.input.get()};
  if (sheetBytes) {
    sheetArray = standin::makeCharRow(*sheetBytes);
    inputs.push_back(sheetArray.get());
  }
  standin::CallResult result = standin::callPlugin(entry, outputs, inputs);
  reportLeftovers(result);
  return result;
}

}  // namespace cli
