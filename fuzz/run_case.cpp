// One fuzz case run through both readings and both walks, with every check
// (fuzz_case.h), for the fuzz target and the replay command alike.
#include <string>

#include "fuzz_case.h"
#include "interface/host_api.h"

namespace fuzzcase {

namespace {

// The fingerprints of the fast and the general walk, and what differs.
std::string walksDiffer(const char* reading, const std::string& fast, const std::string& general) {
  if (fast == general) return "";
  return std::string("the fast and the general walk disagree (") + reading + " reading)\n--- fast:\n" +
         fast.substr(0, 2000) + "\n--- general:\n" + general.substr(0, 2000);
}

std::string broken(const std::string& problem, const char* reading, const char* walk,
                   const std::string& what) {
  if (problem.empty()) return "";
  return problem + " (" + reading + " reading, " + walk + " walk)\n  " + what;
}

}  // namespace

CaseRun runCase(const Case& c) {
  CaseRun run;
  const standin::CallResult exactGeneral = call(&cellsift::generalWalkEntry, c);
  const standin::CallResult exact = call(&vokFunction, c);
  run.description = describe(c, exact);
  run.problem = broken(checkResult(c, exact), "exact", "fast", run.description);
  if (run.problem.empty())
    run.problem = broken(checkResult(c, exactGeneral), "exact", "general", describe(c, exactGeneral));
  if (run.problem.empty()) run.problem = walksDiffer("exact", fingerprint(exact), fingerprint(exactGeneral));

  const CompleteCall complete = callComplete(c);
  const CompleteCall completeGeneral = callComplete(c, &complete, true);
  if (run.problem.empty())
    run.problem = broken(checkComplete(c, complete), "complete", "fast", describe(c, complete.result));
  if (run.problem.empty())
    run.problem =
        broken(checkComplete(c, completeGeneral), "complete", "general", describe(c, completeGeneral.result));
  if (run.problem.empty())
    run.problem = walksDiffer("complete", fingerprint(complete), fingerprint(completeGeneral));

  run.comparison = compareReadings(c, exact, complete);
  if (run.problem.empty() && run.comparison.verdict == Comparison::Verdict::Disagree)
    run.problem =
        "the exact and the complete reading disagree: " + run.comparison.what + "\n  " + run.description;
  return run;
}

}  // namespace fuzzcase
