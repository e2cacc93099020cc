// cellsift_replay: runs fuzz inputs (or bare streams) through the plug-in without
// libFuzzer and checks each call as the fuzz target does, through both walks.
//
//   cellsift_replay FILE...                          fuzz inputs (layout in fuzz_case.h)
//   cellsift_replay --stream [-o N] [-s NAME] [-m KIB] FILE...  bare BIFF streams
//   cellsift_replay --encode OUT [-o N] [-s NAME] [-m KIB] FILE    writes FILE as a fuzz input
//
// -o: output count (default 2; 3 makes a usage error); -s: sheet name; -m: a low memory limit of 1 to 256
// KiB.
//
// Prints one line per file; the exit status is 1 when any call broke an invariant.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_case.h"
#include "host/complete_reading.h"
#include "host/host_api.h"

namespace {

bool readFile(const char* path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

int usage() {
  std::fprintf(stderr,
               "usage: cellsift_replay FILE...\n"
               "       cellsift_replay --stream [-o N] [-s NAME] [-m KIB] FILE...\n"
               "       cellsift_replay --encode OUT [-o N] [-s NAME] [-m KIB] FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool bare = false;
  const char* encodeTo = nullptr;
  int outputs = 2;
  std::optional<std::string> sheet;
  uint64_t limit = fuzzcase::kDefaultLimit;
  std::vector<const char*> files;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (std::strcmp(a, "--stream") == 0) {
      bare = true;
    } else if (std::strcmp(a, "--encode") == 0 && hasValue) {
      encodeTo = argv[++i];
    } else if (std::strcmp(a, "-o") == 0 && hasValue) {
      outputs = std::atoi(argv[++i]);
      if (outputs < 0 || outputs > 3) return usage();
    } else if (std::strcmp(a, "-s") == 0 && hasValue) {
      sheet = argv[++i];
    } else if (std::strcmp(a, "-m") == 0 && hasValue) {
      const long kib = std::atol(argv[++i]);  // a low memory limit, 1 to 256 KiB
      if (kib < 1 || kib > 256) return usage();
      limit = static_cast<uint64_t>(kib) * 1024;
    } else if (a[0] == '-' && a[1] != '\0') {
      return usage();
    } else {
      files.push_back(a);
    }
  }
  if (files.empty() || (encodeTo != nullptr && files.size() != 1)) return usage();

  if (encodeTo != nullptr) {
    std::string stream;
    if (!readFile(files[0], stream)) {
      std::fprintf(stderr, "cellsift_replay: cannot read %s\n", files[0]);
      return 2;
    }
    const std::string input = fuzzcase::encode(outputs, sheet, stream, limit);
    std::ofstream out(encodeTo, std::ios::binary);
    out.write(input.data(), static_cast<std::streamsize>(input.size()));
    return out ? 0 : 2;
  }

  int failures = 0;
  for (const char* path : files) {
    std::string bytes;
    if (!readFile(path, bytes)) {
      std::fprintf(stderr, "cellsift_replay: cannot read %s\n", path);
      return 2;
    }
    // A bare stream is wrapped, so that both kinds go through the same decoding.
    const std::string input = bare ? fuzzcase::encode(outputs, sheet, bytes, limit) : bytes;
    const fuzzcase::Case c = fuzzcase::decode(input);
    // As the fuzz target: the general walk alone, then with the fast walks, compared.
    const standin::CallResult general = fuzzcase::call(&cellsift::generalWalkEntry, c);
    const standin::CallResult result = fuzzcase::call(&vokFunction, c);
    std::string problem = fuzzcase::checkResult(c, result);
    if (problem.empty()) problem = fuzzcase::checkResult(c, general);
    if (problem.empty() && fuzzcase::fingerprint(result) != fuzzcase::fingerprint(general))
      problem = "the fast and the general walk disagree";
    // And the complete reading of the same inputs, through both walks.
    const standin::CallResult completeGeneral = fuzzcase::callComplete(c, true);
    const standin::CallResult complete = fuzzcase::callComplete(c);
    if (problem.empty()) problem = fuzzcase::checkComplete(c, complete);
    if (problem.empty()) problem = fuzzcase::checkComplete(c, completeGeneral);
    if (problem.empty() && fuzzcase::fingerprint(complete) != fuzzcase::fingerprint(completeGeneral))
      problem = "the fast and the general walk disagree in the complete reading";
    std::printf("%s: %s\n", path, fuzzcase::describe(c, result).c_str());
    if (!problem.empty()) {
      std::printf("%s: BROKEN: %s\n", path, problem.c_str());
      failures += 1;
    }
  }
  return failures == 0 ? 0 : 1;
}
