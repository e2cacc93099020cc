// A workbook of a run: its source and its stream, what the complete reading
// says of it, and the decoder for the exact reading's texts, ready for the calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli_options.h"
#include "reading/complete_call.h"
#include "reading/text_codec.h"
#include "reading/workbook_source.h"
#include "reading_names.h"
#include "standin/host.h"

namespace cli {

struct Workbook {
  explicit Workbook(std::string path) : source(std::move(path)) {}

  Source source;
  standin::ArrayPtr input;  // the stream, as the input of every call
  size_t size = 0;
  // The complete reading's stream: its record bodies decrypted in place (an
  // encrypted workbook that its password opened; the exact reading never
  // reads one).
  bool decrypted = false;
  StreamInput completeInput() const { return {input.get(), decrypted}; }

  // The complete reading's call without a sheet name, made before the exact
  // reading's calls: what the workbook says of itself (BIFF version, code page,
  // date system, encryption), and its sheet names (UTF-8), or its one sheet.
  CompleteRead overview;
  const cellsift::WorkbookFacts& facts() const { return overview.facts; }
  // The exact reading reads a sheet list of BIFF5-8 workbooks alone.
  bool hasSheetDirectory() const { return facts().biffVersion >= 7; }
  // A BIFF4 workbook, whose sheets the exact reading does not list.
  bool biff4Workbook() const { return facts().biffVersion == 4 && overview.gaveList(); }

  // The exact reading's texts: from the workbook's code page to UTF-8.
  TextDecoder decoder;
  const char* charset = "CP1252";
};

// The workbook's file read, and with --exact or --call the complete reading's
// overview made, the plug-in loaded and the checks before any call made. An
// exit status when the file ends there (with --dump-stream, the stream written).
std::optional<int> openWorkbook(const Options& options, Workbook& book, standin::PluginEntry& entry);

}  // namespace cli
