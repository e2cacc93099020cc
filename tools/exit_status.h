// What a stage of a run returns: the exit status so far. Only main ends the
// process, with the status the stages give it.
#pragma once

namespace cli {

constexpr int kExitOk = 0;
// The workbook cannot be read: the plug-in refused it, or its compound file is
// damaged or cut short.
constexpr int kExitUnreadable = 1;
constexpr int kExitUsage = 2;
// The system gave no more memory: the same run may go through with more.
constexpr int kExitOutOfMemory = 3;

// How a run ends: its exit status, and whether the process may end at once,
// without tearing down what it holds (a sheet read and written: freeing
// millions of cell strings one by one would take longer than reading them).
struct RunEnd {
  int status = kExitOk;
  bool withoutTeardown = false;
};

}  // namespace cli
