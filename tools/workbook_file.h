// Reading a workbook file: the file (or standard input) is read once, its
// kind told from its first bytes, and the BIFF workbook stream taken out of it:
// the whole file for a bare BIFF2-4 stream, the "Workbook" or "Book" stream of an
// OLE2 compound file (BIFF5-8), read with libgsf (on Windows with ole32).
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
  // The file's bytes into file_ (a regular file read into read_, others into owned_).
  bool readFile(const std::string& path, const std::string& name, std::string& error);
  bool readRegularFile(int fd, const struct stat& opened, const std::string& name, std::string& error);
  // The workbook stream out of the OLE2 compound file in file_.
  bool takeOle2Stream(const std::string& name, std::string& error);
  void releaseFile();

  std::unique_ptr<uint8_t[]> read_;  // a regular file, read at its size
  std::vector<uint8_t> owned_;  // a pipe or device read to its end, or (Windows) the stream out of the file
  const uint8_t* file_ = nullptr;
  size_t fileSize_ = 0;
  standin::ArrayPtr array_;  // a stream read out of a container straight into the host's array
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
