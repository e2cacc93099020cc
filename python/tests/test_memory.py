"""Nothing is kept over a thousand reads: the host's arrays, Python's allocations, the process's memory."""

import gc
import tracemalloc

import cellsift
from cellsift import _core


def rss_kib():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def read_everything(data):
    cellsift.sheet_names(data)
    s = cellsift.read_sheet(data, 1)
    s.dates, s.errors  # noqa: the forms are made
    cellsift.read_excel(data, sheet_name=None)
    cellsift.exact_call(data, "Data")
    try:
        cellsift.read_sheet(data[:600])
    except cellsift.FormatError:
        pass


def test_a_thousand_reads_keep_nothing(mixed_xls):
    for _ in range(20):  # pandas' and numpy's caches filled first
        read_everything(mixed_xls)
    gc.collect()
    arrays = _core.live_arrays()
    rss = rss_kib()
    tracemalloc.start()
    first = tracemalloc.take_snapshot()
    for _ in range(1000):
        read_everything(mixed_xls)
    gc.collect()
    grown = sum(stat.size_diff for stat in tracemalloc.take_snapshot().compare_to(first, "filename"))
    tracemalloc.stop()
    assert _core.live_arrays() == arrays
    assert _core.leftover_calls() == 0
    assert grown < 256 * 1024, f"Python's allocations grew by {grown} bytes"
    assert rss_kib() - rss < 16 * 1024, "the process grew by more than 16 MiB"
