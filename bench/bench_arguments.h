// The command line of a benchmark program, with 5 repetitions added unless it
// asks for a number of its own: the summaries are medians over repetitions.
#pragma once

#include <cstring>
#include <vector>

namespace benchargs {

inline std::vector<char*> withRepetitions(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  bool given = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0) given = true;
  }
  static char repetitions[] = "--benchmark_repetitions=5";
  if (!given) args.push_back(repetitions);
  return args;
}

}  // namespace benchargs
