// The stream of a run: the BIFF workbook stream taken out of its source, as the
// plug-in's input. The whole file for a bare BIFF2-4 stream; the "Workbook" or
// "Book" stream of an OLE2 compound file (BIFF5-8), read with libgsf (on
// Windows with ole32). A regular file is read straight into the host's array (a
// compound file through libgsf, which reads only the sectors it needs);
// standard input, a pipe or a device is read to its end first.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "reading/workbook_source.h"
#include "standin/host.h"

namespace cellsift::reading {

// Makes the compound-file reader ready (libgsf's classes, the fork handlers),
// as its first use would: a program that reads on several threads calls it
// before it starts them, so that no fork finds a thread inside it.
void prepareCompoundFiles();

class WorkbookStream {
 public:
  const uint8_t* data() const;
  size_t size() const;
  // The stream as the plug-in's input, a 1 x n uint8 array; the stream is left
  // empty (and its memory given back). std::bad_alloc when the system has no
  // memory for the array.
  standin::ArrayPtr takeArray();

  // Reads the source's file ("-": standard input), and sets the kind of stream
  // it held. On failure returns false with one line in `error` that names the
  // file, says what it is and what was expected.
  bool load(Source& source, std::string& error);
  // After a failed load: the source is a compound file that is damaged or cut
  // short, a fault of the workbook's bytes as a stream the plug-in refuses is,
  // rather than a file that is no workbook or cannot be read.
  bool damaged() const { return damaged_; }
  // After a failed load: the file changed while it was read (its size or times,
  // or fewer bytes there than its size said).
  bool changed() const { return changed_; }
  // After a failed load: the system had no memory for the stream.
  bool outOfMemory() const { return outOfMemory_; }

 private:
  bool loadSource(Source& source, std::string& error);
  bool loadRegularFile(int fd, const struct stat& opened, Source& source, std::string& error);
  bool loadStream(int fd, Source& source, std::string& error);
  // The workbook stream out of the OLE2 compound file `file` in memory.
  bool takeOle2Stream(const uint8_t* file, size_t fileSize, Source& source, std::string& error);
  // The same out of the regular file `fd`, whose first `headRead` bytes are in `head`.
  bool takeOle2StreamFromFile(int fd, const struct stat& opened, const uint8_t* head, size_t headRead,
                              Source& source, std::string& error);

  // The stream's bytes: in the host's array, read straight into it (a regular
  // file; on Linux a compound file's stream too), or in memory (a bare stream
  // read from a pipe or a device; on Windows the stream that ole32 gave).
  std::variant<std::monostate, standin::ArrayPtr, std::vector<uint8_t>> bytes_;
  bool damaged_ = false;
  bool changed_ = false;
  bool outOfMemory_ = false;
};

}  // namespace cellsift::reading
