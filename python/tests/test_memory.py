"""Nothing is kept over a thousand reads: the host's arrays, Python's allocations, the process's memory."""

import gc
import sys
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


REPEATS = 3


def test_a_texts_array_holds_a_reference_for_each_cell_and_lets_them_go(mixed_xls):
    # The texts array takes its references in bulk: each distinct str one for
    # each of its cells, None one for each other cell, all let go with the array
    # (and not before, while a view of it lives).
    def read_and_let_go():
        s = cellsift.read_sheet(mixed_xls, 1)
        texts, kinds = s.texts, s.kinds
        for text in s.distinct_texts:
            cells = sum(1 for t in texts.flat if t is text)
            assert cells >= 1
            # the cells, the list of distinct texts, the loop's name and getrefcount's argument
            assert sys.getrefcount(text) == cells + 3, text
        view = texts[1:, :]
        del s, texts
        gc.collect()
        assert list(view.flat).count(None) == int((kinds[1:, :] != cellsift.KIND_TEXT).sum())
        view[0, 0] = "set"  # numpy keeps the references of a slot set, the array its own

    read_and_let_go()
    gc.collect()
    nones = sys.getrefcount(None)
    for _ in range(REPEATS):
        read_and_let_go()
    gc.collect()
    delta = sys.getrefcount(None) - nones
    assert delta == 0
