// libFuzzer entry: every input is one call of vokFunction through the stand-in
// host (see fuzz_case.h for how the bytes choose the call) and one of the
// complete reading with the same inputs, each made twice: with the fast record
// walks and with the general walk alone; and the two readings compared where
// they must agree. A broken invariant, two walks that disagree in anything a
// caller sees, or two readings that disagree, aborts, so libFuzzer keeps the
// input as a crash. A disagreement already known is said once and passed.
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "fuzz_case.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    const fuzzcase::CaseRun run = fuzzcase::runCase(fuzzcase::decode(data, size));
    if (!run.problem.empty()) {
      std::fprintf(stderr, "cellsift_fuzz: %s\n", run.problem.c_str());
      std::abort();
    }
    if (run.comparison.verdict == fuzzcase::Comparison::Verdict::Known) {
      static std::set<std::string> said;
      const std::string kind = run.comparison.what.substr(0, run.comparison.what.find(':'));
      if (said.insert(kind).second)
        std::fprintf(stderr, "cellsift_fuzz: known finding: %s\n", run.comparison.what.c_str());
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
