"""Files that are no plain regular workbook: a file of /proc, a device that never ends, a file changed while read."""

import os
import subprocess
import sys
import textwrap
import threading

import pytest

import cellsift

from conftest import fill_mixed, workbook_bytes


def test_a_file_of_proc_is_read_to_its_end_not_called_empty():
    # Of 0 bytes to stat, it holds text.
    with pytest.raises(cellsift.FormatError) as raised:
        cellsift.sheet_names("/proc/version")
    assert raised.value.identifier == "cellsift:notAWorkbook"
    assert raised.value.message == (
        "/proc/version is a plain text file, not an .xls workbook (expected an OLE2 compound file or a BIFF stream)"
    )


def test_a_device_that_never_ends_is_refused_at_the_most_a_workbook_can_have():
    # In a process of its own, under an address-space limit that a read to the
    # end of /dev/zero would meet.
    script = textwrap.dedent(
        """
        import resource
        resource.setrlimit(resource.RLIMIT_AS, (6 << 30, 6 << 30))
        import cellsift
        try:
            cellsift.sheet_names("/dev/zero")
        except Exception as e:
            print(type(e).__name__, getattr(e, "identifier", ""), getattr(e, "message", e), sep="|")
        """
    )
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=env, check=False)
    assert run.stdout == (
        "FormatError|cellsift:notAWorkbook|/dev/zero goes on past 2147483647 bytes; the plug-in reads streams of "
        "less than 2 GiB (2147483648 bytes), so it is not read\n"
    ), run.stderr


def test_a_file_changed_while_it_is_read_raises_oserror_not_formaterror(tmp_path, monkeypatch):
    # The module is held between the open and the read (the command's test
    # hook), and the file is rewritten there: its size kept, its time of last
    # change set back, which its status change time still shows.
    path = tmp_path / "book.xls"
    book = workbook_bytes(fill_mixed)
    path.write_bytes(book)
    opened = os.stat(path)
    fifo = tmp_path / "pause"
    os.mkfifo(fifo)
    monkeypatch.setenv("CELLSIFT_TEST_PAUSE_AFTER_OPEN", str(fifo))
    raised = []

    def read():
        try:
            cellsift.read_sheet(path)
        except Exception as e:  # noqa: kept for the test's thread
            raised.append(e)

    reader = threading.Thread(target=read)
    reader.start()
    with open(fifo, "wb"):  # opens once the module waits there
        path.write_bytes(bytes(len(book)))
        os.utime(path, ns=(opened.st_atime_ns, opened.st_mtime_ns))
    reader.join()
    assert len(raised) == 1 and type(raised[0]) is OSError, raised
    assert str(raised[0]) == (
        f"{path} changed while it was read ({len(book)} bytes when opened, then other bytes or another size); "
        "read it again once it is written"
    )
