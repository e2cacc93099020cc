// The command's low-level saying on standard error: a line of its own after its
// name, a text made fit for the terminal, the plug-in's error line, and the
// warning when a call left memory or arrays behind. What a refusal, a cut or a
// note says is built above it (reports.h).
#pragma once

#include <string>
#include <string_view>

#include "reading/text_codec.h"
#include "reading_names.h"
#include "standin/host.h"

namespace cli {

// "cellsift: LINE" on standard error, its control characters escaped.
void say(const std::string& line);

// `text` with its control characters (a sheet name's ESC, BEL, CR, LF) shown as
// \t, \n, \r or \xHH, for the terminal: a header line, a message.
std::string withControlsEscaped(std::string_view text);

// Plug-in texts (console notes, messages) for the terminal.
std::string readable(const std::string& bytes, const TextDecoder& decoder);

// The complete reading's texts and messages are UTF-8: a decoder that passes
// them as they stand.
const TextDecoder& utf8Texts();

// The warning when the plug-in left memory or arrays behind, or freed badly.
void reportLeftovers(const standin::CallResult& result);
// "Error (IDENTIFIER): MESSAGE" on standard error; the exit status of a raised call.
int printError(const standin::CallResult& result, const TextDecoder& decoder);
// The exit status of a call: 0 when it returned; when it raised, 1, or 3 when
// the system gave it no more memory (a sheet past a call's limit is 1: it is
// too large to read anywhere).
int callStatus(const standin::CallResult& result);

}  // namespace cli
