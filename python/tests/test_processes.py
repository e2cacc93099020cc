"""Reads and the processes around them: a child forked while other threads read reads like any process,
and an interpreter that exits while a daemon thread is inside a read exits as Python does.

Each case runs in interpreters of its own. Every wait is bounded, far above the time the work takes, so
that a hang fails the test and slowness does not.
"""

import os
import subprocess
import sys
import textwrap

# Forks while six threads read compound files (libgsf over a file and over memory), each child a read of
# its own: printed "hung H wrong W", H the children still inside their read after a minute.
FORKS_WHILE_READING = textwrap.dedent(
    """
    import os, signal, sys, threading
    import cellsift
    from cellsift import _core

    path, forks = sys.argv[1], int(sys.argv[2])
    with open(path, "rb") as f:
        data = f.read()

    start = threading.Barrier(6)

    def read():
        start.wait()  # their first reads at once: libgsf's first objects, made on six threads
        while True:
            _core.load_path(path)
            _core.load_bytes(data)

    for _ in range(6):
        threading.Thread(target=read, daemon=True).start()
    hung = wrong = 0
    for _ in range(forks):
        pid = os.fork()
        if pid == 0:
            signal.alarm(60)  # a child that hangs is ended by SIGALRM
            try:
                ok = cellsift.sheet_names(path) == ["Data", "Second"] and (
                    cellsift.read_sheet(data, "Second").texts[1, 5] == "Second-1")
            except BaseException:
                ok = False
            os._exit(0 if ok else 1)
        _, status = os.waitpid(pid, 0)
        hung += os.WIFSIGNALED(status) and os.WTERMSIG(status) == signal.SIGALRM
        wrong += not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0
    print(f"hung {hung} wrong {wrong - hung}")
    """
)


def test_a_child_forked_while_threads_read_reads_like_any_process(mixed_path):
    # Two hundred forks, eight from each of 25 interpreters: a fork soon after the threads begin, while they
    # make libgsf's first objects, is the likeliest to find a lock of GLib held by one of them.
    processes = [
        subprocess.Popen(
            [sys.executable, "-c", FORKS_WHILE_READING, str(mixed_path), "8"],
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            text=True,
        )
        for _ in range(25)
    ]
    try:
        results = [p.communicate(timeout=600) for p in processes]
    finally:
        for p in processes:
            p.kill()
            p.wait()
    for (out, err), p in zip(results, processes):
        assert (p.returncode, out.strip(), err) == (0, "hung 0 wrong 0", "")


# A daemon thread inside a read (of a named pipe whose writer this interpreter holds) when the
# interpreter exits; the writer is closed as the interpreter is finalized (the object that holds it
# goes with the module), and the read ends then, while the interpreter is being finalized. The
# finalizer waits (a minute at most) until the thread is no longer waiting on the pipe.
DAEMON_READING_AT_EXIT = textwrap.dedent(
    """
    import functools, os, sys, threading, time
    import cellsift

    pipe = sys.argv[1]
    reader = threading.Thread(target=functools.partial(cellsift.sheet_names, pipe), daemon=True)
    reader.start()
    writer = os.open(pipe, os.O_WRONLY)  # the reader has opened it: it is inside the read

    def wait_of(thread, open=os.open, read=os.read, close=os.close, flags=os.O_RDONLY):
        # What the thread waits on in the kernel: b"0" while it runs, None where the system does not say.
        try:
            fd = open(f"/proc/self/task/{thread}/wchan", flags)
            try:
                return read(fd, 200).strip()
            finally:
                close(fd)
        except OSError:
            return None

    def wait_while(thread, waits, now=time.monotonic, sleep=time.sleep):
        deadline = now() + 60
        while wait_of(thread) in waits and now() < deadline:
            sleep(0.01)

    reading = reader.native_id
    wait_while(reading, (b"0",))  # until it waits on the pipe

    class WriterClosedAtTeardown:
        def __init__(self):
            self.pipe_wait = wait_of(reading)

        def __del__(self, close=os.close, writer=writer, reading=reading, wait_while=wait_while):
            close(writer)
            if self.pipe_wait is not None:
                wait_while(reading, (b"0", self.pipe_wait))  # until the read has ended, one way or another

    held = WriterClosedAtTeardown()
    """
)


def test_the_interpreter_exits_quietly_while_a_daemon_thread_is_inside_a_read(tmp_path):
    pipe = tmp_path / "pipe.xls"
    os.mkfifo(pipe)
    done = subprocess.run(
        [sys.executable, "-c", DAEMON_READING_AT_EXIT, str(pipe)], capture_output=True, text=True, timeout=300
    )
    assert (done.returncode, done.stdout, done.stderr) == (0, "", "")
