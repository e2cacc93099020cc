// libFuzzer entry: every input is one call of vokFunction through the stand-in
// host (see fuzz_case.h for how the bytes choose the call) and one of the
// complete reading with the same inputs, each made twice: with the fast record
// walks and with the general walk alone. A broken invariant, or two walks that
// disagree in anything a caller sees, aborts, so libFuzzer keeps the input as a
// crash.
#include <cstdio>
#include <cstdlib>

#include "fuzz_case.h"
#include "host/complete_reading.h"
#include "host/host_api.h"

namespace {

// One call with the fast walks on or off; aborts on a broken invariant.
std::string checkedCall(const fuzzcase::Case& c, bool fastWalks, bool complete) {
  standin::CallResult result =
      complete ? fuzzcase::callComplete(c, !fastWalks)
               : fuzzcase::call(fastWalks ? &vokFunction : &cellsift::generalWalkEntry, c);
  const std::string problem =
      complete ? fuzzcase::checkComplete(c, result) : fuzzcase::checkResult(c, result);
  if (!problem.empty()) {
    std::fprintf(stderr, "cellsift_fuzz: %s (%s reading, %s walk)\n  %s\n", problem.c_str(),
                 complete ? "complete" : "exact", fastWalks ? "fast" : "general",
                 fuzzcase::describe(c, result).c_str());
    std::abort();
  }
  return fuzzcase::fingerprint(result);
}

void compareWalks(const fuzzcase::Case& c, bool complete) {
  const std::string fast = checkedCall(c, true, complete);
  const std::string general = checkedCall(c, false, complete);
  if (fast != general) {
    std::fprintf(stderr,
                 "cellsift_fuzz: the fast and the general walk disagree (%s reading)\n--- fast:\n%s\n--- "
                 "general:\n%s\n",
                 complete ? "complete" : "exact", fast.substr(0, 2000).c_str(),
                 general.substr(0, 2000).c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzzcase::Case c = fuzzcase::decode(data, size);
  compareWalks(c, false);
  compareWalks(c, true);
  // The results and the inputs are gone: the host must hold nothing now.
  if (standin::liveArrayCount() != 0 || standin::liveBlockCount() != 0) {
    std::fprintf(stderr, "cellsift_fuzz: %zu arrays and %zu blocks live after the call\n",
                 standin::liveArrayCount(), standin::liveBlockCount());
    std::abort();
  }
  return 0;
}
