"""Nothing is kept over a thousand reads: the host's arrays, Python's allocations, the process's memory."""

import gc
import os
import struct
import subprocess
import sys
import textwrap
import tracemalloc

import pytest

import cellsift
from cellsift import _core

from conftest import workbook_bytes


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


def test_a_sheet_past_a_calls_memory_is_too_large_not_damaged():
    # A worksheet stream whose one cell sits at row 65535, column 65535: its grids would need 32 GiB,
    # past the 4 GiB that a call may hold. The workbook is sound: a MemoryError says the sheet is too large.
    stream = b"".join(
        struct.pack("<HH", rid, len(body)) + body
        for rid, body in [
            (0x0409, struct.pack("<HH", 0, 0x0010) + bytes(12)),  # BIFF4 worksheet BOF
            (0x0203, struct.pack("<HHHd", 65535, 65535, 0, 1.0)),  # NUMBER
            (0x000A, b""),  # EOF
        ]
    )
    for read in [cellsift.read_sheet, cellsift.sheet_names, cellsift.read_excel, cellsift.exact_call]:
        with pytest.raises(MemoryError, match=r"^the sheet is too large to read: .* goes over the call's memory limit"):
            read(stream)


# Reads under an address-space limit that this many bytes past what the interpreter holds once it has
# imported cellsift and pandas: each read's outcome, "ok" or its exception, on a line.
READS_UNDER_A_LIMIT = textwrap.dedent(
    """
    import os, resource, sys
    import cellsift, pandas

    path, extra = sys.argv[1], int(sys.argv[2])
    with open(path, "rb") as f:
        data = f.read()
    reads = [
        lambda: cellsift.read_sheet(path),
        lambda: cellsift.read_sheet(data, "Data"),
        lambda: cellsift.sheet_names(path),
        lambda: cellsift.exact_call(path, "Data"),
        lambda: cellsift.read_excel(data),
    ]
    with open("/proc/self/statm") as f:
        held = int(f.read().split()[0]) * os.sysconf("SC_PAGE_SIZE")
    resource.setrlimit(resource.RLIMIT_AS, (held + extra, resource.RLIM_INFINITY))
    outcomes = []
    for read in reads:
        try:
            read()
            outcomes.append("ok")
        except Exception as e:
            outcomes.append(type(e).__name__ + ("" if isinstance(e, MemoryError) else f": {e}"))
    print(" | ".join(outcomes))
    """
)


def fill_long(name, sheet):
    for r in range(65000):
        sheet.write(r, 0, r * 1.5)
        sheet.write(r, 1, f"text {r % 5000}")
        sheet.write(r, 2, r)


def test_memory_that_runs_out_is_a_memory_error_wherever_it_runs_out(tmp_path):
    # The limit in steps of 2 MiB from what the interpreter holds, until every read goes through: memory
    # runs out in the stream's array, the host's grids and strings, the texts' slots, Python's objects.
    path = tmp_path / "long.xls"
    path.write_bytes(workbook_bytes(fill_long))
    # As Dask's workers run (malloc giving freed memory back at once, numpy's math on one thread), a
    # limit falls inside libgsf's own tables too, whose failed allocation GLib ends the process for.
    env = dict(os.environ, MALLOC_TRIM_THRESHOLD_="65536", OMP_NUM_THREADS="1", OPENBLAS_NUM_THREADS="1")
    outcomes = []
    for first in range(0, 1024, 16):
        runs = [
            subprocess.Popen(
                [sys.executable, "-c", READS_UNDER_A_LIMIT, str(path), str(mib << 20)],
                env=env,
                stdout=subprocess.PIPE,
                stderr=subprocess.PIPE,
                text=True,
            )
            for mib in range(first, first + 16, 2)
        ]
        for run in runs:
            out, err = run.communicate(timeout=300)
            outcomes.append((run.returncode, out.strip(), err))
        if outcomes[-1] == (0, " | ".join(["ok"] * 5), ""):
            break
    for outcome in outcomes:
        returncode, line, err = outcome
        assert returncode == 0 and err == "" and set(line.split(" | ")) <= {"ok", "MemoryError"}, outcome
    assert any("MemoryError" in line for _, line, _ in outcomes)
    assert outcomes[-1][1] == " | ".join(["ok"] * 5), "no limit let every read through"
