// The sink of a run: standard output, or the output file written whole or not
// at all, opened only once there is something to write (a failed call leaves
// no file behind), with the one output buffer over it.
#pragma once

#include <optional>
#include <string>

#include "out_sink.h"
#include "output_file.h"

namespace cli {

class Destination {
 public:
  // `path`: the file; none for standard output.
  explicit Destination(std::optional<std::string> path);
  // The file `name` in `folder` (see OutputFile).
  Destination(const Folder& folder, std::string name);

  // False when it cannot be opened (said).
  bool open();
  Sink& sink() { return *sink_; }
  // Everything is written: the output made whole (a file renamed into place),
  // or left as it was when a write failed (said, and the status is kExitUsage).
  // `status` otherwise.
  int finish(int status);

 private:
  OutputFile file_;
  std::optional<Sink> sink_;
};

}  // namespace cli
