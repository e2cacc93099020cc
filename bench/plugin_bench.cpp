// cellsift_bench: the plug-in's call through the stand-in host on generated
// workbooks of about 0.1, 1 and 10 million cells, and beside it the limits of
// the same work on the same sizes:
//
//   call/N          vokFunction with two outputs and the sheet's name: every number into the double
//                   grid, every text into the cell grid, the host's accounting on
//   call_numbers/N  the same with one output (no texts): what the texts cost is the difference
//   complete/N      the complete reading of the same sheet (interface/complete_reading.h): numbers, texts
//                   and each cell's kind
//   pass/N          one walk over the stream's record headers
//   fill/N          a fresh NaN-filled grid of the numeric output's size: new pages every time,
//                   their first touch counted
//   memcpy/N        one copy of the stream into a buffer that is already mapped
//   threads/1M/T    sixteen calls as call/1M (their outputs torn down), on T threads at once: 1 (in
//                   turn) or 8
//
// After the runs a summary gives, per size, cells/s of the call and the ratio
// call / (pass + fill), and the ratio of cells/s between 1M and 10M; medians
// over the repetitions (5 unless --benchmark_repetitions says otherwise).
//
// --profile=SIZE[,CALLS[,OUTPUTS]] makes only the calls of one size (default 5 calls, 2
// outputs; 3: the complete reading), timed one by one, for a profiler.
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_arguments.h"
#include "interface/complete_reading.h"
#include "interface/host_api.h"
#include "sheet_generator.h"
#include "standin/host.h"

namespace {

struct Size {
  const char* label;
  uint64_t cells;
};
constexpr Size kSizes[] = {{"0.1M", 100000}, {"1M", 1000000}, {"10M", 10485760}};
constexpr int kSizeCount = 3;

// One generated workbook and its input array, made on first use.
struct Prepared {
  sheetgen::Workbook book;
  standin::ArrayPtr input;
  standin::ArrayPtr sheet;
  std::string problem;  // empty when one call's result matched the facts
};

// Counts what the call returned and compares it with what was generated.
std::string checkResult(const standin::CallResult& result, const sheetgen::Facts& facts, int outputs) {
  if (result.raised) return "the call raised: " + result.error.message;
  if (result.blocksLeft != 0 || result.arraysLeft != 0 || result.badFrees != 0)
    return "the call left memory behind";
  if (result.outputs.size() != static_cast<size_t>(outputs)) return "wrong number of outputs";
  const vxArray* numbers = result.outputs[0].get();
  const size_t rows = standin::rowsOf(numbers), cols = standin::colsOf(numbers);
  if (rows != facts.numericRows || cols != facts.numericCols) return "numeric grid of the wrong size";
  const double* d = standin::doublesOf(numbers);
  uint64_t count = 0;
  for (size_t i = 0; i < rows * cols; ++i) count += std::isnan(d[i]) ? 0U : 1U;
  if (count != facts.numberCells) {
    return "numbers: " + std::to_string(count) + " of " + std::to_string(facts.numberCells);
  }
  if (outputs < 2) return "";
  const vxArray* texts = result.outputs[1].get();
  if (standin::rowsOf(texts) != facts.textRows || standin::colsOf(texts) != facts.textCols) {
    return "text grid of the wrong size";
  }
  uint64_t textCount = 0, textBytes = 0;
  for (size_t i = 0; i < facts.textRows * static_cast<size_t>(facts.textCols); ++i) {
    if (const vxArray* cell = standin::cellAt(texts, i)) {
      textCount += 1;
      textBytes += standin::rowsOf(cell) * standin::colsOf(cell);
    }
  }
  if (textCount != facts.textCells || textBytes != facts.textCellBytes) {
    return "texts: " + std::to_string(textCount) + " of " + std::to_string(facts.textCells) + ", " +
           std::to_string(textBytes) + " of " + std::to_string(facts.textCellBytes) + " characters";
  }
  return "";
}

Prepared& prepared(int size, bool check = true) {
  static std::unique_ptr<Prepared> cache[kSizeCount];
  if (!cache[size]) {
    auto p = std::make_unique<Prepared>();
    sheetgen::Shape shape;
    shape.rows = sheetgen::rowsForCells(kSizes[size].cells, shape.cols);
    p->book = sheetgen::generate(shape);
    p->input = standin::makeUint8Row(p->book.stream.data(), p->book.stream.size());
    p->sheet = standin::makeCharRow("Sheet1");
    for (int outputs : {1, 2}) {
      if (!check) break;
      const standin::CallResult result =
          standin::callPlugin(vokFunction, outputs, {p->input.get(), p->sheet.get()});
      const std::string problem = checkResult(result, p->book.facts, outputs);
      if (!problem.empty() && p->problem.empty()) p->problem = problem;
    }
    cache[size] = std::move(p);
  }
  return *cache[size];
}

void setCounters(benchmark::State& state, const sheetgen::Facts& facts) {
  state.counters["cells/s"] =
      benchmark::Counter(static_cast<double>(facts.cells), benchmark::Counter::kIsIterationInvariantRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(facts.streamBytes));
}

void benchCall(benchmark::State& state, int size, int outputs) {
  Prepared& p = prepared(size);
  if (!p.problem.empty()) {
    state.SkipWithError(p.problem.c_str());
    return;
  }
  uint64_t peak = 0;
  for (auto _ : state) {
    standin::CallResult result = standin::callPlugin(vokFunction, outputs, {p.input.get(), p.sheet.get()});
    state.PauseTiming();
    peak = std::max(peak, result.peakBytes);
    result = standin::CallResult();  // the host tears the outputs down, outside the timing
    state.ResumeTiming();
  }
  setCounters(state, p.book.facts);
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
}

// Sixteen calls of one workbook on threads that take them one by one, each
// call's outputs torn down on its thread.
void benchThreads(benchmark::State& state, int size, int threads) {
  constexpr int kCalls = 16;
  Prepared& p = prepared(size);
  if (!p.problem.empty()) {
    state.SkipWithError(p.problem.c_str());
    return;
  }
  std::atomic<int> failed{0};
  for (auto _ : state) {
    std::atomic<int> next{0};
    const auto work = [&] {
      while (next.fetch_add(1) < kCalls) {
        const standin::CallResult result =
            standin::callPlugin(vokFunction, 2, {p.input.get(), p.sheet.get()});
        if (result.raised) failed.fetch_add(1);
      }
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (std::thread& thread : pool) thread.join();
  }
  if (failed.load() != 0) state.SkipWithError("a call raised");
}

vxArray* makeKindsRow(void*, size_t rows, size_t cols, uint8_t** bytes) {
  vxArray* kinds = standin::makeUint8Matrix(cols, rows).release();  // column by column: row by row
  *bytes = static_cast<uint8_t*>(vxGetData(kinds));
  return kinds;
}

void benchComplete(benchmark::State& state, int size) {
  Prepared& p = prepared(size);
  if (!p.problem.empty()) {
    state.SkipWithError(p.problem.c_str());
    return;
  }
  const cellsift::CompleteHooks hooks{nullptr, &makeKindsRow, nullptr, nullptr, nullptr, 0,
                                      false,   false,         nullptr, nullptr, nullptr};
  const cellsift::CompleteHooksScope scope(hooks);
  uint64_t peak = 0;
  for (auto _ : state) {
    standin::CallResult result =
        standin::callPlugin(cellsift::completeEntry, 3, {p.input.get(), p.sheet.get()});
    state.PauseTiming();
    if (result.raised) state.SkipWithError(result.error.message.c_str());
    peak = std::max(peak, result.peakBytes);
    result = standin::CallResult();
    state.ResumeTiming();
  }
  setCounters(state, p.book.facts);
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
}

void benchPass(benchmark::State& state, int size) {
  Prepared& p = prepared(size);
  const uint8_t* data = p.book.stream.data();
  const size_t length = p.book.stream.size();
  for (auto _ : state) {
    size_t at = 0, records = 0;
    while (at + 4 <= length) {
      const size_t body = static_cast<size_t>(data[at + 2]) | (static_cast<size_t>(data[at + 3]) << 8);
      at += 4 + body;
      records += 1;
    }
    benchmark::DoNotOptimize(records);
  }
  setCounters(state, p.book.facts);
}

void benchFill(benchmark::State& state, int size) {
  Prepared& p = prepared(size);
  const size_t elements = static_cast<size_t>(p.book.facts.numericRows) * p.book.facts.numericCols;
  const size_t bytes = elements * sizeof(double);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (auto _ : state) {
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
      state.SkipWithError("mmap failed");
      break;
    }
    auto* grid = static_cast<double*>(memory);
    std::fill_n(grid, elements, nan);
    benchmark::DoNotOptimize(grid);
    benchmark::ClobberMemory();
    state.PauseTiming();
    munmap(memory, bytes);
    state.ResumeTiming();
  }
  setCounters(state, p.book.facts);
}

void benchMemcpy(benchmark::State& state, int size) {
  Prepared& p = prepared(size);
  const size_t length = p.book.stream.size();
  std::vector<uint8_t> copy(length);
  for (auto _ : state) {
    std::memcpy(copy.data(), p.book.stream.data(), length);
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  setCounters(state, p.book.facts);
}

// Collects each benchmark's seconds per iteration: the median aggregate when
// there is one, else the median of the single runs.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& reports) override {
    ConsoleReporter::ReportRuns(reports);
    for (const Run& run : reports) {
      if (run.error_occurred) continue;
      const std::string name = run.run_name.function_name;
      const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") medians_[name] = seconds;
      } else {
        singles_[name].push_back(seconds);
      }
    }
  }

  // Seconds of a benchmark, or NaN when it did not run.
  double seconds(const std::string& name) const {
    if (auto it = medians_.find(name); it != medians_.end()) return it->second;
    auto it = singles_.find(name);
    if (it == singles_.end() || it->second.empty()) return std::nan("");
    std::vector<double> v = it->second;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }

 private:
  std::map<std::string, double> medians_;
  std::map<std::string, std::vector<double>> singles_;
};

void printSummary(const SummaryReporter& reporter) {
  std::printf("\nSummary (medians):\n");
  std::printf("%-6s %11s %11s %9s %9s %9s %9s %11s %8s %10s %9s\n", "size", "cells", "stream MB", "call ms",
              "Mcells/s", "pass ms", "fill ms", "numbers ms", "memcpy", "call/limit", "call/pass");
  double rate[kSizeCount] = {std::nan(""), std::nan(""), std::nan("")};
  for (int i = 0; i < kSizeCount; ++i) {
    const std::string label = kSizes[i].label;
    const double call = reporter.seconds("call/" + label);
    if (std::isnan(call)) continue;
    const sheetgen::Facts& facts = prepared(i).book.facts;
    const double pass = reporter.seconds("pass/" + label);
    const double fill = reporter.seconds("fill/" + label);
    const double numbers = reporter.seconds("call_numbers/" + label);
    const double copy = reporter.seconds("memcpy/" + label);
    rate[i] = static_cast<double>(facts.cells) / call;
    std::printf("%-6s %11llu %11.1f %9.2f %9.1f %9.2f %9.2f %11.2f %8.2f %10.2f %9.1f\n", label.c_str(),
                static_cast<unsigned long long>(facts.cells), static_cast<double>(facts.streamBytes) / 1e6,
                call * 1e3, rate[i] / 1e6, pass * 1e3, fill * 1e3, numbers * 1e3, copy * 1e3,
                call / (pass + fill), call / pass);
  }
  std::printf(
      "(call/limit = call / (pass + fill), call/pass = call / pass; targets at 10M: at least\n"
      " 55 Mcells/s and call/pass at most 11; at 1M at least 50 Mcells/s)\n");
  if (!std::isnan(rate[1]) && !std::isnan(rate[2])) {
    std::printf("cells/s at 1M / cells/s at 10M: %.2f (target within 0.85..1.15)\n", rate[1] / rate[2]);
  }
}

// --profile=SIZE[,CALLS[,OUTPUTS]]: only the calls of one size, for a profiler (perf record, callgrind),
// with the time of each call and of each teardown of its outputs.
int profile(const char* request) {
  const std::string text = request;
  const std::string label = text.substr(0, text.find(','));
  const size_t comma = text.find(',');
  const int calls = comma == std::string::npos ? 5 : std::atoi(text.c_str() + comma + 1);
  const size_t comma2 = comma == std::string::npos ? comma : text.find(',', comma + 1);
  const int outputs = comma2 == std::string::npos ? 2 : std::atoi(text.c_str() + comma2 + 1);
  for (int i = 0; i < kSizeCount; ++i) {
    if (label != kSizes[i].label) continue;
    Prepared& p = prepared(i, false);  // no check: the profile shows the timed calls alone
    if (!p.problem.empty()) {
      std::fprintf(stderr, "cellsift_bench: %s\n", p.problem.c_str());
      return 1;
    }
    // Three outputs: the complete reading.
    const cellsift::CompleteHooks hooks{nullptr, &makeKindsRow, nullptr, nullptr, nullptr, 0,
                                        false,   false,         nullptr, nullptr, nullptr};
    const cellsift::CompleteHooksScope scope(hooks);
    const standin::PluginEntry entry = outputs == 3 ? &cellsift::completeEntry : &vokFunction;
    for (int k = 0; k < calls; ++k) {
      const auto t0 = std::chrono::steady_clock::now();
      standin::CallResult result = standin::callPlugin(entry, outputs, {p.input.get(), p.sheet.get()});
      const auto t1 = std::chrono::steady_clock::now();
      result = standin::CallResult();
      const auto t2 = std::chrono::steady_clock::now();
      std::printf("call %d: %.1f ms, teardown %.1f ms\n", k + 1,
                  std::chrono::duration<double, std::milli>(t1 - t0).count(),
                  std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    return 0;
  }
  std::fprintf(stderr, "cellsift_bench: --profile: no size '%s' (0.1M, 1M, 10M)\n", label.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--profile=", 10) == 0) return profile(argv[i] + 10);
  }
  std::vector<char*> args = benchargs::withRepetitions(argc, argv);
  int count = static_cast<int>(args.size());

  for (int i = 0; i < kSizeCount; ++i) {
    const std::string label = kSizes[i].label;
    benchmark::RegisterBenchmark(("call/" + label).c_str(), benchCall, i, 2)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("call_numbers/" + label).c_str(), benchCall, i, 1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("complete/" + label).c_str(), benchComplete, i)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("pass/" + label).c_str(), benchPass, i)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("fill/" + label).c_str(), benchFill, i)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("memcpy/" + label).c_str(), benchMemcpy, i)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  for (int threads : {1, 8}) {
    benchmark::RegisterBenchmark(("threads/1M/" + std::to_string(threads)).c_str(), benchThreads, 1, threads)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printSummary(reporter);
  benchmark::Shutdown();
  return 0;
}
