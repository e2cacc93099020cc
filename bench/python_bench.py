"""Times of the Python package, side by side, alternated run by run.

  PYTHONPATH=build/python /usr/bin/python3 bench/python_bench.py FILE [SHEET] [--runs N] [--command PATH]

- cellsift.read_excel(FILE) against pandas.read_excel(FILE, engine="xlrd")
  (Debian's xlrd 1.2.0, pandas' version check lifted);
- cellsift.read_sheet(FILE, SHEET) against the command's complete reading of
  the same sheet (`cellsift --summary FILE SHEET`, a process a run) and against
  the core's call alone in this process.
Each run starts after a collection of Python's garbage. Prints each one's
median, fastest and slowest of N runs, and the ratios run by
run (each pair alternated): their median, smallest and largest. --memory then reads the sheet once more in a fresh process for each of
read_sheet and read_excel and prints the process's peak (VmHWM) over what it
held before the stream's load, Python's own peak (tracemalloc) and the host
arrays' peak in the core's call, against the stream and read_sheet's arrays
(numbers, kinds, texts with each distinct str).
"""

import argparse
import gc
import os
import statistics
import subprocess
import sys
import time
import warnings

import pandas

import cellsift
from cellsift import _core

pandas.compat._optional.VERSIONS["xlrd"] = "1.2.0"


def timed(fn):
    gc.collect()  # what the run before left to the collector is not this run's
    start = time.perf_counter()
    fn()
    return time.perf_counter() - start


def alternate(named, runs):
    times = {name: [] for name in named}
    for _ in range(runs):
        for name, fn in named.items():
            times[name].append(timed(fn))
    return times


def report(times):
    for name, t in times.items():
        print(
            f"  {name:<34} median {statistics.median(t) * 1000:9.1f} ms"
            f"   fastest {min(t) * 1000:9.1f} ms   slowest {max(t) * 1000:9.1f} ms"
        )


def pairs(a, b, what, invert=False):
    """The ratio a / b (b / a when inverted) run by run: its median, smallest and largest."""
    ratios = sorted((y / x) if invert else (x / y) for x, y in zip(a, b))
    print(f"  {what}, run by run: median {statistics.median(ratios):.2f} x, from {ratios[0]:.2f} to {ratios[-1]:.2f}")


# Run in a fresh process: the memory that one read of FILE's SHEET takes, the
# stream's load included, after a read of a tiny bare stream (pandas' and the
# package's modules loaded).
MEMORY_PROBE = r"""
import struct, sys, tracemalloc
import cellsift
from cellsift import _core

def status(key):
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) * 1024 for line in f if line.startswith(key))

def record(rid, body):
    return struct.pack("<HH", rid, len(body)) + body

tiny = record(0x0009, struct.pack("<HH", 2, 0x10)) + record(0x0004, struct.pack("<HH3sB", 0, 0, bytes(3), 1) + b"n")
tiny += record(0x0003, struct.pack("<HH3sd", 1, 0, bytes(3), 1.5)) + record(0x000A, b"")
what, path, sheet = sys.argv[1:4]
cellsift.read_excel(tiny), cellsift.read_sheet(tiny)
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")  # the peak (VmHWM) starts again from now
before = status("VmRSS:")
tracemalloc.start()
stream = _core.load_path(path)
out = cellsift.read_sheet(stream, sheet) if what == "read_sheet" else cellsift.read_excel(stream, sheet_name=sheet)
python_peak = tracemalloc.get_traced_memory()[1]
tracemalloc.stop()
rss = status("VmHWM:") - before
s = cellsift.read_sheet(stream, sheet)
arrays = s.numbers.nbytes + s.kinds.nbytes + s.texts.nbytes + sum(sys.getsizeof(t) for t in s.distinct_texts)
host_peak = _core.complete(stream, sheet)["host_peak_bytes"]
print(stream.size, arrays, rss, python_peak, host_peak)
"""


def memory(path, sheet):
    print("memory (one read in a fresh process; MiB):")
    for what in ["read_sheet", "read_excel"]:
        out = subprocess.run(
            [sys.executable, "-c", MEMORY_PROBE, what, path, sheet], check=True, capture_output=True, text=True
        ).stdout.split()
        stream, arrays, rss, python_peak, host_peak = (int(v) for v in out[-5:])
        mib = 1024 * 1024
        print(
            f"  {what:<11} peak RSS {rss / mib:6.1f}  (tracemalloc's peak {python_peak / mib:5.1f}"
            f" + the call's host arrays' peak {host_peak / mib:5.1f})  against the stream {stream / mib:5.1f}"
            f" + numbers, kinds, texts {arrays / mib:5.1f}: {rss / (stream + arrays):4.2f} x"
        )


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("file")
    parser.add_argument("sheet", nargs="?", default=None)
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--memory", action="store_true")
    parser.add_argument("--command", default=os.path.join(os.path.dirname(__file__), "..", "build", "bin", "cellsift"))
    args = parser.parse_args()
    sheet = args.sheet if args.sheet is not None else cellsift.sheet_names(args.file)[0]
    warnings.simplefilter("ignore")

    ours = cellsift.read_excel(args.file, sheet_name=sheet)
    theirs = pandas.read_excel(args.file, sheet_name=sheet, engine="xlrd")
    pandas.testing.assert_frame_equal(ours, theirs, check_exact=True)
    print(f"{args.file}, sheet {sheet!r}: {ours.shape[0]} x {ours.shape[1]} frame, equal in both; {args.runs} runs")

    print("read_excel:")
    frames = alternate(
        {
            "cellsift.read_excel": lambda: cellsift.read_excel(args.file, sheet_name=sheet),
            "pandas.read_excel(engine='xlrd')": lambda: pandas.read_excel(args.file, sheet_name=sheet, engine="xlrd"),
        },
        args.runs,
    )
    report(frames)
    pairs(*frames.values(), "pandas with xlrd / cellsift", invert=True)

    print("read_sheet:")
    stream = _core.load_path(args.file)
    command = [args.command, "--summary", args.file, sheet]
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    sheets = alternate(
        {
            "cellsift.read_sheet": lambda: cellsift.read_sheet(args.file, sheet),
            "cellsift --summary (a process)": lambda: subprocess.run(command, check=True, stdout=subprocess.DEVNULL),
            "the core's call alone (in process)": lambda: _core.complete(stream, sheet),
        },
        args.runs,
    )
    report(sheets)
    ours, command, call = sheets.values()
    pairs(ours, command, "read_sheet / command")
    pairs(ours, call, "read_sheet / the call alone")
    if args.memory:
        memory(args.file, sheet)
    return 0


if __name__ == "__main__":
    sys.exit(main())
