"""Nothing is kept over a thousand reads: the host's arrays, Python's allocations, the process's memory."""

import gc
import os
import subprocess
import sys
import textwrap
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


def test_a_texts_array_holds_a_reference_for_each_cell_and_lets_them_go(mixed_xls):
    # The texts array takes its references in bulk: each distinct str one for
    # each of its cells, None one for each other cell, all let go with the array
    # (and not before, while a view of it lives). None's count is shared with
    # every thread of the process (those of an earlier test's cluster too), so
    # it is counted in a process of its own.
    s = cellsift.read_sheet(mixed_xls, 1)
    texts, kinds = s.texts, s.kinds
    distinct = list(s.distinct_texts)
    for text in distinct:
        cells = sum(1 for t in texts.flat if t is text)
        assert cells >= 1
        # the cells, the two lists of distinct texts, the loop's name and getrefcount's argument
        assert sys.getrefcount(text) == cells + 4, text
    view = texts[1:, :]
    del s, texts
    gc.collect()
    assert list(view.flat).count(None) == int((kinds[1:, :] != cellsift.KIND_TEXT).sum())
    del view
    gc.collect()
    for text in distinct:
        assert sys.getrefcount(text) == 3, text  # the list, the loop's name and the argument

    script = textwrap.dedent(
        """
        import gc, sys, cellsift
        data = sys.stdin.buffer.read()
        def read_and_let_go():
            view = cellsift.read_sheet(data, 1).texts[1:, :]
            gc.collect()
            view[0, 0] = "set"  # numpy keeps the references of a slot set, the array its own
        read_and_let_go()
        gc.collect()
        nones = sys.getrefcount(None)
        for _ in range(20):
            read_and_let_go()
        gc.collect()
        print(sys.getrefcount(None) - nones)
        """
    )
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    run = subprocess.run([sys.executable, "-c", script], input=mixed_xls, capture_output=True, env=env, timeout=120)
    assert run.returncode == 0, run.stderr.decode()
    assert run.stdout.decode().strip() == "0", "None's references after 20 reads, against before"
