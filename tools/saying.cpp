#include "saying.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "exit_status.h"
#include "reading/complete_call.h"

namespace cli {

std::string withControlsEscaped(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    if (b >= 0x20 && b != 0x7F) {
      out.push_back(ch);
    } else if (ch == '\t' || ch == '\n' || ch == '\r') {
      out += ch == '\t' ? "\\t" : ch == '\n' ? "\\n" : "\\r";
    } else {
      out += {'\\', 'x', kHex[b >> 4], kHex[b & 15]};
    }
  }
  return out;
}

void say(const std::string& line) {
  const std::string text = "cellsift: " + withControlsEscaped(line) + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
}

std::string readable(const std::string& bytes, const TextDecoder& decoder) {
  std::string out;
  decoder.append(bytes, out);
  return out;
}

// A block left live or a bad free is a fault of the plug-in. After an error of
// the host's own (out of memory, a bad request) the call ended inside the host,
// and the blocks then live are the host's to take back, as it does: they are
// no fault. Arrays that a call made and did not hand over are the host's to free
// when the call raised an error (the plug-in never destroys a host array);
// after a normal return there should be none.
void reportLeftovers(const standin::CallResult& result) {
  const size_t blocks = result.hostRaised ? 0 : result.blocksLeft;
  const size_t arrays = result.raised ? 0 : result.arraysLeft;
  if (blocks > 0 || arrays > 0 || result.badFrees > 0)
    say("warning: the plug-in left " + std::to_string(blocks) + " memory block(s) and " +
        std::to_string(arrays) + " array(s) behind, and made " + std::to_string(result.badFrees) +
        " bad free(s)");
}

const TextDecoder& utf8Texts() {
  static const TextDecoder passing;
  return passing;
}

int printError(const standin::CallResult& result, const TextDecoder& decoder) {
  std::string message = readable(result.error.message, decoder);
  while (!message.empty() && message.back() == '\n') message.pop_back();
  std::fprintf(stderr, "Error (%s): %s\n", result.error.identifier.c_str(),
               withControlsEscaped(message).c_str());
  return callStatus(result);
}

int callStatus(const standin::CallResult& result) {
  if (!result.raised) return kExitOk;
  return memoryFault(result) == MemoryFault::System ? kExitOutOfMemory : kExitUnreadable;
}

}  // namespace cli
