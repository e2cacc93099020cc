#include "destination.h"

#include <cstring>
#include <string>
#include <utility>

#include "exit_status.h"
#include "saying.h"

namespace cli {

Destination::Destination(std::optional<std::string> path) : file_(std::move(path)) {}

Destination::Destination(const Folder& folder, std::string name) : file_(folder, std::move(name)) {}

bool Destination::open() {
  std::string error;
  if (!file_.open(error)) {
    say(error);
    return false;
  }
  sink_.emplace(file_.fd());
  return true;
}

int Destination::finish(int status) {
  if (!sink_->flush()) {
    file_.abandon();
    // The reader of a pipe went away (`| head`): nothing more is wanted, and
    // nothing is said.
    if (brokenPipe(sink_->error())) return kExitUsage;
    say("cannot write " + file_.name() + ": " + std::strerror(sink_->error()));
    return kExitUsage;
  }
  std::string error;
  if (!file_.commit(error)) {
    say(error);
    return kExitUsage;
  }
  return status;
}

}  // namespace cli
