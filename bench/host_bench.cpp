// cellsift_host_bench: the stand-in host's own share of a call, beside the
// smallest code that does the same work, and what fresh memory costs:
//
//   strings/host     2,097,152 texts (the 10M workbook's count, 4 to 26 characters, taken from
//                    a table of 524,288 in a scattered order) made with vxCreateString and set with
//                    vxSetCell_730 into every fifth cell of a 65,536 x 160 cell matrix, column by
//                    column, inside a call: every check and the accounting on
//   strings/sketch   the same stores without a host: the 84 MB of slots zeroed, and for each text
//                    its length, a 32-byte header and the characters carved one after the other
//                    from memory kept from the iteration before, and the slot
//   pages/MODE       first touch of 256 MiB of new pages, one write per 4 KiB: small pages
//                    faulted one by one (small_faults) or by one MADV_POPULATE_WRITE
//                    (small_populate), huge pages faulted (huge_faults) or populated
//                    (huge_populate), and memory kept from the iteration before, zeroed (kept)
//
// Never run as a test; medians of 5 repetitions unless --benchmark_repetitions says otherwise.
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "bench_arguments.h"
#include "standin/host.h"

namespace {

constexpr size_t kRows = 65536;
constexpr size_t kCols = 160;
constexpr size_t kTexts = 2097152;
constexpr size_t kDistinct = 524288;
constexpr size_t kEvery = 5;  // a text in every fifth cell

// The distinct texts back to back with their terminators, as a string table
// holds them, and the order in which the cells use them.
struct Texts {
  std::vector<char> table;
  std::vector<const char*> order;
};

const Texts& texts() {
  static const Texts made = [] {
    Texts t;
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    auto next = [&seed] {
      seed ^= seed << 13;
      seed ^= seed >> 7;
      seed ^= seed << 17;
      return seed;
    };
    std::vector<size_t> starts(kDistinct);
    for (size_t i = 0; i < kDistinct; ++i) {
      starts[i] = t.table.size();
      const size_t length = 4 + next() % 23;
      for (size_t k = 0; k < length; ++k) t.table.push_back(static_cast<char>('a' + next() % 26));
      t.table.push_back('\0');
    }
    t.order.resize(kTexts);
    for (size_t i = 0; i < kTexts; ++i) t.order[i] = t.table.data() + starts[next() % kDistinct];
    return t;
  }();
  return made;
}

void setStrings(int, vxArray** outputs, int, const vxArray**) {
  const std::vector<const char*>& order = texts().order;
  vxArray* cells = vxCreateCellMatrix_730(kRows, kCols);
  for (size_t i = 0; i < kTexts; ++i) vxSetCell_730(cells, i * kEvery, vxCreateString(order[i]));
  outputs[0] = cells;
}

void benchHostStrings(benchmark::State& state) {
  texts();
  for (auto _ : state) {
    standin::CallResult result = standin::callPlugin(setStrings, 1, {});
    state.PauseTiming();
    if (result.raised || result.outputs.size() != 1) {
      state.SkipWithError("the call failed");
      break;
    }
    result = standin::CallResult();  // the host tears the strings down, outside the timing
    state.ResumeTiming();
  }
}

// A string as the host lays it out: a 32-byte header, then the characters.
struct Header {
  uint8_t kind;
  bool flags[2];
  uint32_t serial;
  size_t rows, cols;
  void* owner;
};
static_assert(sizeof(Header) <= 32);

void benchSketchStrings(benchmark::State& state) {
  const std::vector<const char*>& order = texts().order;
  const size_t slotBytes = kRows * kCols * sizeof(void*);
  const size_t arenaBytes = kTexts * 64;
  auto* slots = static_cast<void**>(std::malloc(slotBytes));
  auto* arena = static_cast<unsigned char*>(std::malloc(arenaBytes));
  std::memset(arena, 0, arenaBytes);
  for (auto _ : state) {
    std::memset(slots, 0, slotBytes);
    unsigned char* at = arena;
    for (size_t i = 0; i < kTexts; ++i) {
      const size_t length = std::strlen(order[i]);
      auto* header = new (at) Header{3, {false, false}, 1, 1, length, slots};
      std::memcpy(at + 32, order[i], length);
      at += (32 + length + 15) & ~size_t{15};
      slots[i * kEvery] = header;
    }
    benchmark::DoNotOptimize(slots);
    benchmark::ClobberMemory();
  }
  std::free(arena);
  std::free(slots);
}

enum class Pages { SmallFaults, SmallPopulate, HugeFaults, HugePopulate, Kept };

constexpr size_t kPageBytes = size_t{256} << 20;
constexpr size_t kHuge = size_t{2} << 20;

// Fresh pages aligned to 2 MiB, so that each 2 MiB of them can be a huge page.
unsigned char* mapAligned() {
  void* raw = mmap(nullptr, kPageBytes + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kHuge - 1) & ~uintptr_t{kHuge - 1};
  if (aligned > start) munmap(raw, aligned - start);
  if (start + kHuge > aligned) munmap(reinterpret_cast<void*>(aligned + kPageBytes), start + kHuge - aligned);
  return reinterpret_cast<unsigned char*>(aligned);
}

void benchPages(benchmark::State& state, Pages mode) {
  unsigned char* kept = mode == Pages::Kept ? mapAligned() : nullptr;
  if (kept != nullptr) madvise(kept, kPageBytes, MADV_POPULATE_WRITE);
  for (auto _ : state) {
    unsigned char* pages = kept;
    if (mode == Pages::Kept) {
      std::memset(pages, 0, kPageBytes);
    } else {
      state.PauseTiming();
      pages = mapAligned();
      if (pages == nullptr) {
        state.SkipWithError("mmap failed");
        break;
      }
      if (mode == Pages::HugeFaults || mode == Pages::HugePopulate) madvise(pages, kPageBytes, MADV_HUGEPAGE);
      state.ResumeTiming();
      if (mode == Pages::SmallPopulate || mode == Pages::HugePopulate)
        madvise(pages, kPageBytes, MADV_POPULATE_WRITE);
    }
    for (size_t at = 0; at < kPageBytes; at += 4096) pages[at] = 1;
    benchmark::ClobberMemory();
    if (mode != Pages::Kept) {
      state.PauseTiming();
      munmap(pages, kPageBytes);
      state.ResumeTiming();
    }
  }
  if (kept != nullptr) munmap(kept, kPageBytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kPageBytes));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args = benchargs::withRepetitions(argc, argv);
  int count = static_cast<int>(args.size());

  benchmark::RegisterBenchmark("strings/host", benchHostStrings)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("strings/sketch", benchSketchStrings)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  const std::pair<const char*, Pages> modes[] = {{"pages/small_faults", Pages::SmallFaults},
                                                 {"pages/small_populate", Pages::SmallPopulate},
                                                 {"pages/huge_faults", Pages::HugeFaults},
                                                 {"pages/huge_populate", Pages::HugePopulate},
                                                 {"pages/kept", Pages::Kept}};
  for (const auto& [name, mode] : modes)
    benchmark::RegisterBenchmark(name, benchPages, mode)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
