// libFuzzer entry: every input is one call of vokFunction through the stand-in
// host (see fuzz_case.h for how the bytes choose the call). A broken invariant
// aborts, so libFuzzer keeps the input as a crash.
#include <cstdio>
#include <cstdlib>

#include "fuzz_case.h"
#include "host/host_api.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzzcase::Case c = fuzzcase::decode(data, size);
  {
    standin::CallResult result = fuzzcase::call(&vokFunction, c);
    const std::string problem = fuzzcase::checkResult(c, result);
    if (!problem.empty()) {
      std::fprintf(stderr, "cellsift_fuzz: %s\n  %s\n", problem.c_str(),
                   fuzzcase::describe(c, result).c_str());
      std::abort();
    }
  }
  // The results and the inputs are gone: the host must hold nothing now.
  if (standin::liveArrayCount() != 0 || standin::liveBlockCount() != 0) {
    std::fprintf(stderr, "cellsift_fuzz: %zu arrays and %zu blocks live after the call\n",
                 standin::liveArrayCount(), standin::liveBlockCount());
    std::abort();
  }
  return 0;
}
