#include "page_helpers.h"

#if !defined(_WIN32)

#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>

namespace standin::detail {
namespace {

// A piece is the memory of one page table: threads that fill the same page
// table wait on its lock, and were slower together than one alone.
constexpr size_t kPiece = size_t{2} << 20;
constexpr unsigned kMostHelpers = 3;  // more did not fault pages faster

enum class Work : uint8_t { Populate, Clear };

// The run being shared. The caller writes it, then moves `generation` on; a
// helper that sees the new generation takes pieces by `next` and counts itself
// out of `busy` when no piece is left. The caller waits for `busy` to reach 0
// before it posts the next run (and before it returns from a shared one), so a
// run is never changed while a helper works on it.
struct SharedRun {
  std::atomic<uint32_t> generation{0};
  std::atomic<size_t> next{0};
  std::atomic<unsigned> busy{0};
  unsigned char* base = nullptr;
  size_t bytes = 0;
  size_t piece = kPiece;
  Work work = Work::Populate;
};

SharedRun run;
unsigned helpers = 0;
pid_t helpersOf = 0;  // the process whose helpers they are

void doPiece(unsigned char* start, size_t bytes, Work work) {
  if (work == Work::Clear) {
    std::memset(start, 0, bytes);
    return;
  }
#if defined(MADV_POPULATE_WRITE)
  madvise(start, bytes, MADV_POPULATE_WRITE);
#endif
}

void takePieces() {
  for (;;) {
    const size_t offset = run.next.fetch_add(run.piece, std::memory_order_relaxed);
    if (offset >= run.bytes) return;
    const size_t bytes = run.bytes - offset < run.piece ? run.bytes - offset : run.piece;
    doPiece(run.base + offset, bytes, run.work);
  }
}

void helperLoop(uint32_t seen) {
  for (;;) {
    run.generation.wait(seen, std::memory_order_acquire);
    seen = run.generation.load(std::memory_order_acquire);
    takePieces();
    if (run.busy.fetch_sub(1, std::memory_order_acq_rel) == 1) run.busy.notify_one();
  }
}

unsigned processorsToUse() {
  cpu_set_t set;
  CPU_ZERO(&set);
  const int count = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  return count > 1 ? static_cast<unsigned>(count) : 1;
}

// The helpers of this process, started at its first shared run.
unsigned startedHelpers() {
  const pid_t self = getpid();
  if (helpersOf == self) return helpers;
  helpersOf = self;
  helpers = 0;  // a child of fork has none of its parent's threads
  const unsigned wanted = processorsToUse() - 1 < kMostHelpers ? processorsToUse() - 1 : kMostHelpers;
  const uint32_t now = run.generation.load(std::memory_order_relaxed);
  for (unsigned i = 0; i < wanted; ++i) {
    try {
      std::thread(helperLoop, now).detach();
    } catch (...) {
      break;  // no more threads to be had: share with those there are
    }
    ++helpers;
  }
  return helpers;
}

// Waits until the helpers are done with the run posted last.
void finish() {
  if (helpersOf != getpid()) {
    // Never shared, or a child of fork: its parent's helpers, and any run
    // that they had not yet counted themselves out of, are not its own. (A
    // fork waits for a helper's request for pages to end, but not for the
    // helper to count itself out after it.)
    run.busy.store(0, std::memory_order_relaxed);
    return;
  }
  for (unsigned left; (left = run.busy.load(std::memory_order_acquire)) != 0;)
    run.busy.wait(left, std::memory_order_acquire);
}

void post(unsigned char* base, size_t bytes, size_t piece, Work work) {
  run.base = base;
  run.bytes = bytes;
  run.piece = piece;
  run.work = work;
  run.next.store(0, std::memory_order_relaxed);
  run.busy.store(helpers, std::memory_order_relaxed);
  run.generation.fetch_add(1, std::memory_order_release);
  run.generation.notify_all();
}

void share(void* memory, size_t bytes, Work work) {
  auto* base = static_cast<unsigned char*>(memory);
  finish();
  if (bytes < 2 * kPiece || startedHelpers() == 0) {
    doPiece(base, bytes, work);
    return;
  }
  post(base, bytes, kPiece, work);
  takePieces();
  finish();
}

}  // namespace

void populatePages(void* pages, size_t bytes) { share(pages, bytes, Work::Populate); }

void clearPages(void* memory, size_t bytes) { share(memory, bytes, Work::Clear); }

void populatePagesAhead(void* pages, size_t bytes) {
  finish();
  if (startedHelpers() == 0) {
    doPiece(static_cast<unsigned char*>(pages), bytes, Work::Populate);
    return;
  }
  // One piece: one helper takes it, and the others find none left.
  post(static_cast<unsigned char*>(pages), bytes, bytes, Work::Populate);
}

void finishPages() { finish(); }

}  // namespace standin::detail

#else

#include <cstring>

namespace standin::detail {

void populatePages(void*, size_t) {}

void clearPages(void* memory, size_t bytes) { std::memset(memory, 0, bytes); }

void populatePagesAhead(void*, size_t) {}

void finishPages() {}

}  // namespace standin::detail

#endif
