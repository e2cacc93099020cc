// The source of a run: the file or standard input named on the command line,
// and the kind of workbook stream that it holds, told from its first bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace cellsift::reading {

// What a file holds: a bare BIFF stream (BIFF2-4 files are one, and bytes that
// only the plug-in can judge are read as one), or an OLE2 compound file whose
// "Workbook" or "Book" stream is the workbook (BIFF5-8).
enum class StreamKind { Bare, CompoundFile };

struct Source {
  explicit Source(std::string path);

  std::string path;                    // as given; "-" is standard input
  std::string name;                    // the file as the messages name it
  StreamKind kind = StreamKind::Bare;  // known once the stream is read
  std::string streamName;              // CompoundFile: the stream's name as stored

  bool standardInput() const { return path == "-"; }
  // Where the stream came from, for a reader: "a bare BIFF stream", "the
  // 'Workbook' stream of an OLE2 compound file".
  std::string origin() const;
};

// The first bytes that tell a file's kind: the tests look at up to 4 KiB past up
// to 4 KiB of leading white space.
constexpr size_t kHeadSize = 8192;

// What the first `headSize` bytes of a file of `size` bytes say it is; none for
// a file refused, with the message (naming the file `name`) in `error`.
std::optional<StreamKind> kindOf(const uint8_t* head, size_t headSize, size_t size, const std::string& name,
                                 std::string& error);

// What the first bytes of a file say it is, when it plainly is no workbook:
// "a zip archive (an .xlsx workbook ...)", "an HTML document", ... Empty when the
// bytes may be a BIFF stream.
std::string describeNonWorkbook(const uint8_t* data, size_t size);

bool isOle2(const uint8_t* data, size_t size);

}  // namespace cellsift::reading
