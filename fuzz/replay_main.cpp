// cellsift_replay: runs fuzz inputs (or bare streams) through the plug-in without
// libFuzzer and checks each call as the fuzz target does, through both walks.
//
//   cellsift_replay FILE...                          fuzz inputs (layout in fuzz_case.h)
//   cellsift_replay --stream [-o N] [-s NAME] [-m KIB] [-k HOOKS] FILE...  bare BIFF streams
//   cellsift_replay --encode OUT [-o N] [-s NAME] [-m KIB] [-k HOOKS] FILE    writes FILE as a fuzz input
//
// -o: output count (default 2; 3 makes a usage error); -s: sheet name; -m: a low memory limit of 1 to 256
// KiB; -k: the complete reading's hooks, 0 to 3 (fuzzcase::CompleteHooksMode: the kinds alone, none,
// every hook, the decoder and the facts).
//
// Prints one line per file, with whether the two readings agree or why they are not
// compared, a KNOWN line for a disagreement already known, and a BROKEN line for a
// broken invariant; the exit status is 1 when any call broke one.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_case.h"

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
               "       cellsift_replay --stream [-o N] [-s NAME] [-m KIB] [-k HOOKS] FILE...\n"
               "       cellsift_replay --encode OUT [-o N] [-s NAME] [-m KIB] [-k HOOKS] FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool bare = false;
  const char* encodeTo = nullptr;
  int outputs = 2;
  std::optional<std::string> sheet;
  uint64_t limit = fuzzcase::kDefaultLimit;
  fuzzcase::Shape shape;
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
    } else if (std::strcmp(a, "-k") == 0 && hasValue) {
      const int hooks = std::atoi(argv[++i]);
      if (hooks < 0 || hooks > 3) return usage();
      shape.hooks = static_cast<fuzzcase::CompleteHooksMode>(hooks);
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
    const std::string input = fuzzcase::encode(outputs, sheet, stream, limit, shape);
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
    const std::string input = bare ? fuzzcase::encode(outputs, sheet, bytes, limit, shape) : bytes;
    const fuzzcase::CaseRun run = fuzzcase::runCase(fuzzcase::decode(input));
    const fuzzcase::Comparison& compared = run.comparison;
    std::string readings;
    switch (compared.verdict) {
      case fuzzcase::Comparison::Verdict::Agree:
        readings = "the readings agree on " + std::to_string(compared.cells) + " cells";
        break;
      case fuzzcase::Comparison::Verdict::NotCompared:
        readings = "the readings not compared: " + compared.what;
        break;
      default:
        readings = "the readings disagree";
        break;
    }
    std::printf("%s: %s; %s\n", path, run.description.c_str(), readings.c_str());
    if (!run.decryption.empty()) std::printf("%s: %s\n", path, run.decryption.c_str());
    if (compared.verdict == fuzzcase::Comparison::Verdict::Known)
      std::printf("%s: KNOWN: %s\n", path, compared.what.c_str());
    if (!run.problem.empty()) {
      std::printf("%s: BROKEN: %s\n", path, run.problem.c_str());
      failures += 1;
    }
  }
  return failures == 0 ? 0 : 1;
}
