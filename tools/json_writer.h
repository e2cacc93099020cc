// The JSON form of a call: its console, its error and its outputs, exactly as the
// plug-in gave them.
#pragma once

#include "out_sink.h"
#include "standin/host.h"

namespace cli {

// The JSON object of one call: console, error, outputs. Texts are mapped byte for
// byte (0xNN becomes U+00NN). Ends with a line break.
void writeJson(Sink& sink, const standin::CallResult& result);

}  // namespace cli
