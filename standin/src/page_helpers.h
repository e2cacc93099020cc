// Faulting in and clearing large runs of pages with a few threads at once.
//
// On the virtual machines where the host was measured, the kernel hands out
// fresh pages at about 2.5 GB/s to one thread, and four threads together take
// them about three times as fast (docs/benchmarks.md); a whole process that
// reads a large sheet spends a third of its time there. So a run of pages is
// cut into pieces, and the calling thread and up to three helper threads take
// the pieces in turn until none is left. The caller returns once every piece
// is done: to it, the work is one plain call, and nothing else of the host is
// touched by the helpers. A slab of strings, filled from its front while a
// helper faults in the rest, is populated ahead instead.
//
// The helpers serve one thread at a time: a thread that finds them serving
// another does its run alone, as busy threads would gain nothing from them.
//
// Helpers are started at the first run large enough to share, and wait for
// the next one; a process that forks starts its own (a child forked in the
// middle of a run, from a signal handler, does that run again alone, without
// waiting for its parent's helpers). Where no thread can be
// started the caller does all the pieces itself. Linux only: the only pages
// mapped for the host's arrays are Linux's (pages.cpp).
#pragma once

#include <cstddef>

namespace standin::detail {

// Asks the kernel for every page of [pages, pages + bytes) now (pages: aligned
// to 2 MiB, as mapped pages are). A kernel that does not know how leaves them to their first touch.
void populatePages(void* pages, size_t bytes);
// Sets bytes of memory to zero.
void clearPages(void* memory, size_t bytes);
// Like populatePages, but returns at once: a helper asks for the pages while
// the caller goes on, and may already write to them (the kernel serves a page
// to whichever of the two comes first). The next run posted, and finishPages
// of a mapping that holds the pages, first end it: ask for the pages when no
// helper has begun, else wait for the helper; the pages must not be unmapped
// before.
void populatePagesAhead(void* pages, size_t bytes);
void finishPages(void* pages, size_t bytes);

}  // namespace standin::detail
