// Reading a workbook file: its kind told from its first bytes, and the BIFF
// workbook stream taken out of it: the whole file for a bare BIFF2-4 stream, the
// "Workbook" or "Book" stream of an OLE2 compound file (BIFF5-8), read with
// libgsf (on Windows with ole32). A regular file is read straight into the
// host's array (a compound file through libgsf, which reads only the sectors it
// needs); standard input, a pipe or a device is read to its end first.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "standin/host.h"

namespace cli {

class WorkbookStream {
 public:
  WorkbookStream() = default;
  ~WorkbookStream();
  WorkbookStream(const WorkbookStream&) = delete;
  WorkbookStream& operator=(const WorkbookStream&) = delete;

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  // Where the stream came from, e.g. "the 'Workbook' stream of an OLE2 compound
  // file" or "a bare BIFF stream".
  const std::string& origin() const { return origin_; }
  // The stream as the plug-in's input, a 1 x n uint8 array; made once. data()
  // stays valid while the array lives.
  standin::ArrayPtr takeArray();
  // Gives back the memory that holds the file (once the array is made).
  void release();

  // Reads `path` ("-": standard input). On failure returns false with one line
  // in `error` that names the file, says what it is and what was expected.
  bool load(const std::string& path, std::string& error);

 private:
  bool loadRegularFile(int fd, const struct stat& opened, const std::string& name, std::string& error);
  bool unchangedSinceOpen(int fd, const struct stat& opened, size_t readable, const std::string& name,
                          std::string& error);
  // The whole regular file `fd` into `into` (its size when opened): its first
  // `headRead` bytes from `head`, the rest read, and the file found unchanged.
  bool readWholeFile(int fd, const struct stat& opened, const uint8_t* head, size_t headRead, uint8_t* into,
                     const std::string& name, std::string& error);
  // The workbook stream out of the OLE2 compound file in file_.
  bool takeOle2Stream(const std::string& name, std::string& error);
  // The same out of the regular file `fd`, whose first `headRead` bytes are in `head`.
  bool takeOle2StreamFromFile(int fd, const struct stat& opened, const uint8_t* head, size_t headRead,
                              const std::string& name, std::string& error);
  // array_ holds the stream named `streamName`.
  void takeArrayAsStream(const std::string& streamName);
  void releaseFile();

  std::unique_ptr<uint8_t[]> read_;  // (Windows) a regular compound file, read at its size
  std::vector<uint8_t> owned_;  // a pipe or device read to its end, or (Windows) the stream out of the file
  const uint8_t* file_ = nullptr;
  size_t fileSize_ = 0;
  standin::ArrayPtr array_;  // a stream read straight into the host's array
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  std::string origin_;
};

// What the first bytes of a file say it is, when it plainly is no workbook:
// "a zip archive (an .xlsx workbook ...)", "an HTML document", ... Empty when the
// bytes may be a BIFF stream.
std::string describeNonWorkbook(const uint8_t* data, size_t size);

bool isOle2(const uint8_t* data, size_t size);

}  // namespace cli
