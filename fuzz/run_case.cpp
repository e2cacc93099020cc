// One fuzz case run through both readings and both walks, with every check
// (fuzz_case.h), for the fuzz target and the replay command alike.
#include <optional>
#include <string>

#include "fuzz_case.h"
#include "interface/host_api.h"
#include "reading/decryption.h"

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

// The complete reading of `c` through both walks (the fast walks' call in
// `complete`), each call checked and the walks compared: the first problem, or "".
std::string completeProblem(const Case& c, CompleteCall& complete) {
  complete = callComplete(c);
  const CompleteCall completeGeneral = callComplete(c, &complete, true);
  std::string problem = broken(checkComplete(c, complete), "complete", "fast", describe(c, complete.result));
  if (problem.empty())
    problem =
        broken(checkComplete(c, completeGeneral), "complete", "general", describe(c, completeGeneral.result));
  if (problem.empty()) problem = walksDiffer("complete", fingerprint(complete), fingerprint(completeGeneral));
  return problem;
}

// A copy of the stream decrypted, when it holds a FILEPASS record, and read
// decrypted when it opens; what it gave in run.decryption.
void runDecrypted(const Case& c, CaseRun& run) {
  namespace reading = cellsift::reading;
  std::string plain(c.stream);
  const std::optional<std::string> password =
      c.sheet && c.shape.nameSource == NameSource::Bytes ? c.sheet : std::nullopt;
  const reading::Decryption decryption =
      reading::decryptBytes(reinterpret_cast<uint8_t*>(plain.data()), plain.size(), password);
  if (decryption.status == reading::Decryption::Status::Clear) {
    if (plain != c.stream) run.problem = "the decryption changed a stream without FILEPASS";
    return;
  }
  const std::string method =
      decryption.kind == reading::Encryption::None ? "FILEPASS" : reading::encryptionName(decryption.kind);
  if (!decryption.opened()) {
    const reading::RefusalWords words = reading::decryptionRefusal(decryption, "the stream");
    run.decryption = method + ", not opened: " + words.sentence;
    if (words.sentence.empty() || words.identifier[0] == '\0')
      run.problem = "a stream that does not decrypt is refused without words";
    else if (decryption.status != reading::Decryption::Status::NoCryptography && plain != c.stream)
      run.problem = "the decryption changed a stream that it did not open";
    return;
  }
  Case decrypted = c;
  decrypted.stream = plain;
  decrypted.decrypted = true;
  CompleteCall complete;
  const std::string problem = completeProblem(decrypted, complete);
  run.decryption = method + ", decrypted by " +
                   (decryption.byDefault ? "the default password" : "the password given") + ": " +
                   describe(decrypted, complete.result);
  if (!problem.empty()) run.problem = problem + " (decrypted, " + method + ")";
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

  CompleteCall complete;
  const std::string problem = completeProblem(c, complete);
  if (run.problem.empty()) run.problem = problem;

  run.comparison = compareReadings(c, exact, complete);
  if (run.problem.empty() && run.comparison.verdict == Comparison::Verdict::Disagree)
    run.problem =
        "the exact and the complete reading disagree: " + run.comparison.what + "\n  " + run.description;
  if (run.problem.empty()) runDecrypted(c, run);
  return run;
}

}  // namespace fuzzcase
