// Windows only: see thread_start.h.
#include "support/thread_start.h"

#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <atomic>
#include <cstdlib>

namespace testthreads {
namespace {

// Threads that have attached and detached since the program started; the
// main thread attached before the counting began.
std::atomic<long> attached{1};
std::atomic<long> detached{0};

void NTAPI onThreadEvent(PVOID, DWORD reason, PVOID) {
  if (reason == DLL_THREAD_ATTACH) attached.fetch_add(1);
  if (reason == DLL_THREAD_DETACH) detached.fetch_add(1);
}

// Threads of this process that the system lists, 0 when it cannot tell.
long listedThreads() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  const DWORD self = GetCurrentProcessId();
  long count = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == self) ++count;
  }
  CloseHandle(snapshot);
  return count;
}

void waitAtExit() {
  if (underWine()) waitForStartingThreads(5000);
}

const bool waitsAtExit = std::atexit(waitAtExit) == 0;

}  // namespace
}  // namespace testthreads

// The program's own TLS callback, called by the loader in every thread that
// starts or ends (it sits between the C runtime's .CRT$XLA and .CRT$XLZ). The
// linker is told to keep it (tests/CMakeLists.txt), and this file with it.
extern "C" __attribute__((section(".CRT$XLF"), used)) const PIMAGE_TLS_CALLBACK testThreadsCallback =
    testthreads::onThreadEvent;

namespace testthreads {

bool underWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// A thread that has ended but is still listed counts as starting until it
// leaves the list, which is soon.
size_t startingThreads() {
  const long running = attached.load() - detached.load();
  const long listed = listedThreads();
  return listed > running ? static_cast<size_t>(listed - running) : 0;
}

bool waitForStartingThreads(unsigned timeoutMs) {
  (void)waitsAtExit;
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  while (startingThreads() != 0) {
    if (GetTickCount64() >= end) return false;
    Sleep(1);
  }
  return true;
}

}  // namespace testthreads
