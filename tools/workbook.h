// A workbook of a run: its source and its stream, scanned, with the decoder for
// its texts, ready for the plug-in's calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "biff_scan.h"
#include "cli_options.h"
#include "standin/host.h"
#include "text_codec.h"
#include "workbook_source.h"

namespace cli {

struct Workbook {
  explicit Workbook(std::string path) : source(std::move(path)) {}

  Source source;
  StreamFacts facts;
  TextDecoder decoder;
  const char* charset = "CP1252";
  standin::ArrayPtr input;         // the stream, as the plug-in's input
  const uint8_t* bytes = nullptr;  // the same bytes, for the command's own walks
  size_t size = 0;
};

// The workbook's file read and scanned, the plug-in loaded, the checks before
// any call made, and the stream made the plug-in's input. An exit status when
// the file ends there (with --dump-stream, the stream written).
std::optional<int> openWorkbook(const Options& options, Workbook& book, standin::PluginEntry& entry);

}  // namespace cli
