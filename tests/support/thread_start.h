// The end of a Windows test program under wine, held back until no thread of
// the process is still starting.
//
// GoogleTest on Windows starts a thread at a thread's first trace or result
// report (SCOPED_TRACE, SUCCEED, a failure), which waits for that thread to end
// and then drops its thread-local values. A test that ends at once leaves that
// thread starting, and the process's end then kills it half made. Under wine
// (8.0 measured) such a kill sometimes ends the whole process with a
// segmentation fault after every test passed; it was never seen once the
// thread had started (docs/windows.md has the counts). Windows itself ends threads in any
// state.
//
// So every test program that links GoogleTest in the Windows build counts the
// threads that have started (a TLS callback sees each one attach) and, at its
// exit, waits until every thread of the process has (at most 5 s). Nothing is
// done outside wine.
#pragma once

#include <cstddef>

namespace testthreads {

// True when the process runs under wine.
bool underWine();
// Threads of the process that have not yet attached: listed by the system,
// not seen by the TLS callback.
size_t startingThreads();
// Waits until no thread is starting, at most timeoutMs; false if one still was.
bool waitForStartingThreads(unsigned timeoutMs);

}  // namespace testthreads
