// The JSON form of a call: its console, its error and its outputs, exactly as the
// plug-in gave them.
#pragma once

#include <string_view>
#include <vector>

#include "out_sink.h"
#include "standin/host.h"

namespace cli {

// A key put before the call's own in the object: which file and sheet a call of
// a whole-workbook run read.
struct JsonLabel {
  const char* key;
  std::string_view text;
  bool utf8;  // the text is UTF-8 (a file name) and stays so; else mapped byte for byte
};

// The JSON object of one call: the labels, then console, error, outputs. Texts
// are mapped byte for byte (0xNN becomes U+00NN). Ends with a line break.
void writeJson(Sink& sink, const standin::CallResult& result, const std::vector<JsonLabel>& labels = {});

}  // namespace cli
