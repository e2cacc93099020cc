// The host's locks: a word that a thread sets to hold it, for the registry
// (taken for a moment around a table's look-up or change), a slab (while arrays
// in it are released) and the page helpers (while a run is posted or ended).
// None is held across a call into the plug-in or a raise. A spin that does not
// get the lock at once yields the processor between tries.
#pragma once

#include <atomic>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sched.h>
#endif

namespace standin::detail {

#if !defined(_WIN32)
// How many of the host's locks this thread holds or is taking. Fork's handler
// (pages.cpp) takes the locks only when it is 0: a fork from a signal handler
// that came while this thread held one would wait for ever on its own lock.
extern __thread int locksHeldHere __attribute__((tls_model("initial-exec")));
#endif

class SpinLock {
 public:
  bool tryLock() {
    enter();
    if (acquire()) return true;
    leave();
    return false;
  }
  void lock() {
    enter();
    while (!acquire()) {
      for (int spin = 0; spin < 64 && held_.load(std::memory_order_relaxed); ++spin) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
      }
      if (held_.load(std::memory_order_relaxed)) yieldProcessor();
    }
  }
  void unlock() {
    held_.store(false, std::memory_order_release);
    leave();
  }
  // In the child of a fork, whose only thread holds no lock unless it forked
  // while it held it (and then goes on to let it go).
  void resetInChild() { held_.store(false, std::memory_order_relaxed); }

 private:
  bool acquire() {
    return !held_.load(std::memory_order_relaxed) && !held_.exchange(true, std::memory_order_acquire);
  }
  static void enter() {
#if !defined(_WIN32)
    ++locksHeldHere;
#endif
  }
  static void leave() {
#if !defined(_WIN32)
    --locksHeldHere;
#endif
  }
  static void yieldProcessor() {
#if defined(_WIN32)
    SwitchToThread();
#else
    sched_yield();
#endif
  }
  std::atomic<bool> held_{false};
};

class Locked {
 public:
  explicit Locked(SpinLock& lock) : lock_(lock) { lock_.lock(); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  ~Locked() { lock_.unlock(); }

 private:
  SpinLock& lock_;
};

}  // namespace standin::detail
