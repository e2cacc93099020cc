"""Times of the Python package, side by side, alternated run by run.

  PYTHONPATH=build/python /usr/bin/python3 bench/python_bench.py FILE [SHEET] [--runs N] [--command PATH]

- cellsift.read_excel(FILE) against pandas.read_excel(FILE, engine="xlrd")
  (Debian's xlrd 1.2.0, pandas' version check lifted);
- cellsift.read_sheet(FILE, SHEET) against the command's complete reading of
  the same sheet (`cellsift --summary FILE SHEET`, a process a run) and against
  the core's call alone in this process.
Prints each one's median (and fastest) of N runs, and the ratios of the medians.
"""

import argparse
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
        print(f"  {name:<34} median {statistics.median(t) * 1000:9.1f} ms   fastest {min(t) * 1000:9.1f} ms")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("file")
    parser.add_argument("sheet", nargs="?", default=None)
    parser.add_argument("--runs", type=int, default=15)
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
    a, b = (statistics.median(t) for t in frames.values())
    print(f"  pandas with xlrd / cellsift: {b / a:.1f} x")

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
    a, b, c = (statistics.median(t) for t in sheets.values())
    print(f"  read_sheet / command: {a / b:.2f} x; read_sheet / the call alone: {a / c:.2f} x")
    return 0


if __name__ == "__main__":
    sys.exit(main())
