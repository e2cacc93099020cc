"""Reads on several threads at once: the same answers as one by one, nothing kept, and no read waits for another."""

import concurrent.futures
import gc
import os
import threading
import time

import numpy as np

import cellsift
from cellsift import _core

from conftest import workbook_bytes
from pandas_peer import pandas  # the version check lifted


def fill_sized(rows, salt):
    """A sheet of its own for each workbook: numbers, texts and gaps that depend on salt, rows long."""

    def fill(name, sheet):
        for c, title in enumerate(["n", "x", "label", "gap"]):
            sheet.write(0, c, title)
        for r in range(1, rows + 1):
            sheet.write(r, 0, r * salt)
            sheet.write(r, 1, r / (salt + 1))
            sheet.write(r, 2, f"{name}-{salt}-{r % 97}")
            if (r + salt) % 5:
                sheet.write(r, 3, r + salt)

    return fill


def answers(data):
    """What a reader makes of a workbook: the arrays of each sheet, and read_excel's frames."""
    sheets = {}
    for name in cellsift.sheet_names(data):
        s = cellsift.read_sheet(data, name)
        sheets[name] = (s.numbers.copy(), s.kinds.copy(), s.texts.copy())
    return sheets, cellsift.read_excel(data, sheet_name=None), cellsift.exact_call(data, "Data")


def assert_same(got, expected):
    sheets, frames, exact = got
    want_sheets, want_frames, want_exact = expected
    assert sheets.keys() == want_sheets.keys()
    for name, (numbers, kinds, texts) in sheets.items():
        np.testing.assert_array_equal(numbers, want_sheets[name][0])
        np.testing.assert_array_equal(kinds, want_sheets[name][1])
        assert texts.tolist() == want_sheets[name][2].tolist()
    assert frames.keys() == want_frames.keys()
    for name, frame in frames.items():
        pandas.testing.assert_frame_equal(frame, want_frames[name])
    assert repr(exact) == repr(want_exact)


def test_threads_reading_different_workbooks_agree_with_one_by_one():
    books = [
        workbook_bytes(fill_sized(rows, salt), sheets=("Data", f"More{salt}"))
        for salt, rows in enumerate([5, 300, 2000, 40, 1200, 7, 800, 3000], start=1)
    ]
    one_by_one = [answers(book) for book in books]
    gc.collect()
    arrays = _core.live_arrays()
    leftovers = _core.leftover_calls()
    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        for _ in range(3):
            order = list(range(len(books))) * 2
            for i, got in zip(order, pool.map(lambda i: answers(books[i]), order)):
                assert_same(got, one_by_one[i])
    del got
    gc.collect()  # pandas' frames hold themselves in cycles
    assert _core.live_arrays() == arrays
    assert _core.leftover_calls() == leftovers


def test_a_read_does_not_wait_for_another(tmp_path, mixed_xls):
    # A read of a named pipe waits in its open for a writer; a read of another
    # workbook on another thread meanwhile goes through all the same.
    pipe = tmp_path / "pipe.xls"
    os.mkfifo(pipe)
    native = []

    def wait_on_the_pipe():
        native.append(threading.get_native_id())
        try:
            cellsift.sheet_names(str(pipe))
        except (OSError, cellsift.FormatError):
            pass  # the pipe gives no workbook

    waiting = threading.Thread(target=wait_on_the_pipe)
    waiting.start()
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=1)
    try:
        assert _waits_for_a_writer(native), "the read never came to wait on the pipe"
        other = pool.submit(cellsift.sheet_names, mixed_xls)
        assert other.result(timeout=30) == ["Data", "Second"]
    finally:
        with open(pipe, "wb"):
            pass  # the waiting read gets an empty file
        waiting.join()
        pool.shutdown()


def _waits_for_a_writer(native):
    """True once the thread is in the kernel, waiting for the pipe's writer."""
    for _ in range(6000):
        if native:
            try:
                with open(f"/proc/self/task/{native[0]}/wchan") as f:
                    if f.read().strip() == "wait_for_partner":
                        return True
            except OSError:
                return True  # no such view of the thread: take it as waiting
        time.sleep(0.01)
    return False
