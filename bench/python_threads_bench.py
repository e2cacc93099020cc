"""Reads on several threads against one thread reading the same workbooks in turn.

  PYTHONPATH=build/python /usr/bin/python3 bench/python_threads_bench.py FILE... [--copies N] [--threads T] [--runs N]

Each FILE is copied to a temporary folder until there are N workbooks (16 by
default), so that no two reads share a file's pages. Then, alternated run by
run, `read_sheet` (every sheet's arrays) and `read_excel` (the first sheet's
frame) of all the workbooks: one after another on one thread, and by a pool of
T threads (8 by default). Prints each one's median (and fastest, slowest) of N
runs (15 by default), and the speed-up of the pool, median of the run-by-run
ratios.
"""

import argparse
import concurrent.futures
import os
import shutil
import statistics
import tempfile
import time

import cellsift


def read_sheet_all(path):
    return cellsift.read_sheet(path, 0).numbers.shape


def read_excel_first(path):
    return cellsift.read_excel(path).shape


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("files", nargs="+")
    parser.add_argument("--copies", type=int, default=16)
    parser.add_argument("--threads", type=int, default=8)
    parser.add_argument("--runs", type=int, default=15)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as folder:
        paths = []
        for i in range(args.copies):
            source = args.files[i % len(args.files)]
            paths.append(os.path.join(folder, f"{i:02d}-{os.path.basename(source)}"))
            shutil.copyfile(source, paths[-1])
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.threads) as pool:
            for name, read in [("read_sheet", read_sheet_all), ("read_excel", read_excel_first)]:
                one = lambda: [read(p) for p in paths]  # noqa: E731
                many = lambda: list(pool.map(read, paths))  # noqa: E731
                assert one() == many()  # and the caches warm
                times = {"one thread": [], f"{args.threads} threads": []}
                for _ in range(args.runs):
                    for label, fn in zip(times, (one, many)):
                        start = time.perf_counter()
                        fn()
                        times[label].append(time.perf_counter() - start)
                print(f"{name} of {len(paths)} workbooks:")
                for label, t in times.items():
                    print(
                        f"  {label:<12} median {statistics.median(t) * 1000:8.1f} ms"
                        f"   fastest {min(t) * 1000:8.1f} ms   slowest {max(t) * 1000:8.1f} ms"
                    )
                single, pooled = times.values()
                ratios = [a / b for a, b in zip(single, pooled)]
                print(
                    f"  speed-up     median {statistics.median(ratios):.2f} x"
                    f"   (least {min(ratios):.2f} x, most {max(ratios):.2f} x)"
                )


if __name__ == "__main__":
    main()
