// libvok: the console and the plug-in's error, over the call that libvx runs.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "internal.h"

// Printing follows the state of the host: outside a call the text goes straight to standard
// output, inside one it is formatted here and appended to the call's console.
extern "C" int vokPrintf(const char* format, ...) {
  if (format == nullptr) return 0;
  va_list args;
  va_start(args, format);
  if (!standinInCall()) {
    const int written = std::vprintf(format, args);
    va_end(args);
    return written;
  }
  va_list again;
  // The first vsnprintf uses up args, so the second pass for a long text needs a copy taken
  // beforehand.
  va_copy(again, args);
  char text[1024];
  const int length = std::vsnprintf(text, sizeof text, format, args);
  // The length leaves out the terminator: 1023 characters still fit in text, while 1024 take the
  // second pass with 1025 bytes.
  if (length >= 0 && static_cast<size_t>(length) < sizeof text) {
    standinAppendConsole(text, static_cast<size_t>(length));
  } else if (length >= 0) {
    const size_t size = static_cast<size_t>(length) + 1;
    auto* longText = static_cast<char*>(std::malloc(size));
    if (longText != nullptr) {
      std::vsnprintf(longText, size, format, again);
      standinAppendConsole(longText, static_cast<size_t>(length));
      std::free(longText);
    }
  }
  va_end(again);
  va_end(args);
  return length;
}

extern "C" void vokErrMsgIdAndTxt(const char* identifier, const char* message) {
  standinRaise(identifier, message);
}
