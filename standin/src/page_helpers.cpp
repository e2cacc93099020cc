#include "page_helpers.h"

#if !defined(_WIN32)

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>

#include "spin_lock.h"

namespace standin::detail {
namespace {

// A piece is the memory of one page table: threads that fill the same page
// table wait on its lock, and were slower together than one alone.
constexpr size_t kPiece = size_t{2} << 20;
constexpr unsigned kMostHelpers = 3;  // more did not fault pages faster

enum class Work : uint8_t { Populate, Clear };

// The run being shared. `ticket` holds the run's number in its high half (odd
// while the caller writes the run's fields) and the next piece to take in its
// low half. A thread takes a piece by reading the fields and then moving the
// ticket on by one from the value it read them under: a run written meanwhile
// has moved the ticket, so the take fails and is tried again. The caller takes
// pieces too, and waits only for pieces that others took and have not yet
// done (`done`): never for a helper that has not woken yet, which on a busy
// machine may be long in coming.
struct SharedRun {
  std::atomic<uint64_t> ticket{0};
  std::atomic<uint32_t> done{0};  // pieces of the run done
  std::atomic<uint32_t> wake{0};  // moved on at every run: the helpers wait on it
  std::atomic<unsigned char*> base{nullptr};
  std::atomic<size_t> bytes{0};
  std::atomic<size_t> piece{kPiece};
  std::atomic<uint32_t> pieces{0};
  std::atomic<Work> work{Work::Populate};
};

SharedRun run;
// Held by the thread that posts or ends a run: the helpers serve one thread at
// a time. Another thread that wants them meanwhile does its work alone.
SpinLock sharing;
// The pages of the run posted ahead and not yet ended: whoever gives them back
// ends the run first.
std::atomic<unsigned char*> aheadPages{nullptr};
unsigned helpers = 0;
pid_t helpersOf = 0;  // the process whose helpers they are
// In a child of fork: the run was not ended when it forked, and its pieces
// that the parent's helpers had taken (if any) are not done in this process.
bool orphanedRun = false;

void doPiece(unsigned char* start, size_t bytes, Work work) {
  if (work == Work::Clear) {
    std::memset(start, 0, bytes);
    return;
  }
#if defined(MADV_POPULATE_WRITE)
  madvise(start, bytes, MADV_POPULATE_WRITE);
#endif
}

// Takes and does one piece of the run; false when none is left. (The ticket and
// the fields are read and written in one order for all threads, as a seqlock
// needs; a few such accesses per piece of 2 MiB cost nothing.)
bool doOnePiece() {
  for (;;) {
    uint64_t ticket = run.ticket.load();
    if ((ticket >> 32) % 2 != 0) return false;  // being written: its wake comes after
    const auto index = static_cast<uint32_t>(ticket);
    unsigned char* const base = run.base.load();
    const size_t bytes = run.bytes.load();
    const size_t piece = run.piece.load();
    const uint32_t pieces = run.pieces.load();
    const Work work = run.work.load();
    if (index >= pieces) return false;
    if (!run.ticket.compare_exchange_weak(ticket, ticket + 1)) continue;
    const size_t offset = index * piece;
    doPiece(base + offset, bytes - offset < piece ? bytes - offset : piece, work);
    if (run.done.fetch_add(1) + 1 == pieces) run.done.notify_all();
    return true;
  }
}

void helperLoop(uint32_t seen) {
  for (;;) {
    run.wake.wait(seen, std::memory_order_acquire);
    seen = run.wake.load(std::memory_order_acquire);
    while (doOnePiece()) {
    }
  }
}

unsigned processorsToUse() {
  cpu_set_t set;
  CPU_ZERO(&set);
  const int count = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  return count > 1 ? static_cast<unsigned>(count) : 1;
}

// In the child of a fork, which may come from a signal handler in the middle
// of a run: the parent's helpers are not here, so the run is closed (no piece
// left to take, every piece counted done), so that a caller waiting for the
// helpers' pieces stops waiting; finish() then does the run again alone.
void afterFork() {
  helpers = 0;
  helpersOf = 0;
  sharing.resetInChild();  // a thread that held it is not in the child, or goes on to let it go
  aheadPages.store(nullptr, std::memory_order_relaxed);
  const uint64_t ticket = run.ticket.load(std::memory_order_relaxed);
  if ((ticket >> 32) % 2 != 0) return;  // being posted: the child's caller goes on with it
  const uint32_t pieces = run.pieces.load(std::memory_order_relaxed);
  if (run.done.load(std::memory_order_relaxed) >= pieces) return;
  orphanedRun = true;
  run.ticket.store((ticket >> 32 << 32) | pieces, std::memory_order_relaxed);
  run.done.store(pieces, std::memory_order_relaxed);
}

// The helpers of this process, started at its first shared run.
unsigned startedHelpers() {
  const pid_t self = getpid();
  if (helpersOf == self) return helpers;
  static const bool watchingForks = pthread_atfork(nullptr, nullptr, afterFork) == 0;
  (void)watchingForks;
  helpersOf = self;
  helpers = 0;  // a child of fork has none of its parent's threads
  const unsigned wanted = processorsToUse() - 1 < kMostHelpers ? processorsToUse() - 1 : kMostHelpers;
  const uint32_t now = run.wake.load(std::memory_order_relaxed);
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

// A run left by a fork (afterFork), done again whole by the one thread of the
// child: clearing twice is clearing; pages to fault in come at their first
// touch as well.
void redoOrphanedRun() {
  if (!orphanedRun) return;
  orphanedRun = false;
  if (run.work.load(std::memory_order_relaxed) == Work::Clear)
    doPiece(run.base.load(std::memory_order_relaxed), run.bytes.load(std::memory_order_relaxed), Work::Clear);
}

// Ends the run posted last: takes the pieces left, then waits for those that
// helpers are doing. (A piece done in a child of fork after afterFork counted
// every piece done takes `done` past `pieces`.)
void finish() {
  struct Ended {  // once the run is done, whatever it was
    ~Ended() { aheadPages.store(nullptr, std::memory_order_release); }
  } ended;
  const uint32_t pieces = run.pieces.load(std::memory_order_relaxed);
  if (helpersOf != getpid()) {
    // Never shared, or a child of fork whose caller went on posting a run:
    // no helper of this process has taken a piece of it.
    while (doOnePiece()) {
    }
    run.done.store(pieces, std::memory_order_relaxed);
    redoOrphanedRun();
    return;
  }
  while (doOnePiece()) {
  }
  for (uint32_t done; (done = run.done.load(std::memory_order_acquire)) < pieces;)
    run.done.wait(done, std::memory_order_acquire);
  redoOrphanedRun();  // forked from a signal handler while it waited
}

// Posts a run of bytes in pieces for the helpers, the last run ended.
void post(unsigned char* base, size_t bytes, size_t piece, Work work) {
  const uint64_t number = run.ticket.load() >> 32;
  run.ticket.store((number + 1) << 32);  // odd: being written
  run.base.store(base);
  run.bytes.store(bytes);
  run.piece.store(piece);
  run.pieces.store(static_cast<uint32_t>((bytes + piece - 1) / piece));
  run.work.store(work);
  run.done.store(0);
  run.ticket.store((number + 2) << 32);  // open, at its first piece
  run.wake.fetch_add(1);
  run.wake.notify_all();
}

void share(void* memory, size_t bytes, Work work) {
  auto* base = static_cast<unsigned char*>(memory);
  if (!sharing.tryLock()) {
    doPiece(base, bytes, work);  // the helpers serve another thread
    return;
  }
  finish();
  if (bytes < 2 * kPiece || startedHelpers() == 0) {
    doPiece(base, bytes, work);
  } else {
    post(base, bytes, kPiece, work);
    finish();
  }
  sharing.unlock();
}

}  // namespace

void populatePages(void* pages, size_t bytes) { share(pages, bytes, Work::Populate); }

void clearPages(void* memory, size_t bytes) { share(memory, bytes, Work::Clear); }

void populatePagesAhead(void* pages, size_t bytes) {
  auto* base = static_cast<unsigned char*>(pages);
  if (!sharing.tryLock()) {
    doPiece(base, bytes, Work::Populate);
    return;
  }
  finish();
  if (startedHelpers() == 0) {
    doPiece(base, bytes, Work::Populate);
  } else {
    // One piece: one helper takes it, and the others find none left.
    post(base, bytes, bytes, Work::Populate);
    aheadPages.store(base, std::memory_order_relaxed);
  }
  sharing.unlock();
}

void finishPages(void* pages, size_t bytes) {
  // Only a run posted ahead outlives the call that posted it, and it is
  // ended before aheadPages changes.
  const auto* first = static_cast<const unsigned char*>(pages);
  const unsigned char* ahead = aheadPages.load(std::memory_order_acquire);
  if (ahead == nullptr || ahead < first || ahead >= first + bytes) return;
  Locked locked(sharing);
  if (aheadPages.load(std::memory_order_relaxed) == ahead) finish();
}

}  // namespace standin::detail

#endif
