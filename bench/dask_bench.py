"""A Dask run over a folder of workbooks on LocalClusters of worker processes, timed.

  PYTHONPATH=build/python /usr/bin/python3 bench/dask_bench.py FOLDER [--sheet NAME]
      [--workers 1,4,8] [--runs 15] [--xlrd] [--no-loop]

Every .xls file of FOLDER is one partition of one sheet; a run makes the frame
(the first file is read for its columns) and computes the sums of its number
columns on a cluster of N worker processes of one thread each, for each N of
--workers, those clusters started once and used in turn, run by run. --xlrd adds
the same run with pandas.read_excel(engine="xlrd") as the partitions' reader
(Debian's xlrd 1.2.0, pandas' version check lifted on the workers), after
checking that both readers give the same sums. A loop over the files in this
process, without Dask, is timed beside them. Prints the median, fastest and
slowest of each.
"""

import argparse
import glob
import os
import statistics
import time
import warnings

import dask.dataframe as dd
import distributed
import pandas

import cellsift
import cellsift.dask


def pandas_xlrd(path, sheet):
    pandas.compat._optional.VERSIONS["xlrd"] = "1.2.0"
    return pandas.read_excel(path, sheet_name=sheet, engine="xlrd")


def xlrd_frame(paths, sheet):
    meta = pandas_xlrd(paths[0], sheet).iloc[:0]
    return dd.from_map(pandas_xlrd, paths, args=[sheet], meta=meta, label="pandas-xlrd", enforce_metadata=False)


def sums(frame):
    return frame.sum(numeric_only=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--sheet", default=0)
    parser.add_argument("--workers", default="1,4,8")
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--xlrd", action="store_true")
    parser.add_argument("--no-loop", action="store_true", help="leave out the loop without Dask")
    args = parser.parse_args()
    warnings.simplefilter("ignore")
    paths = sorted(glob.glob(os.path.join(args.folder, "*.xls")))
    counts = [int(n) for n in args.workers.split(",")]
    first = cellsift.read_excel(paths[0], sheet_name=args.sheet)
    print(f"{len(paths)} files in {args.folder}, sheet {args.sheet!r}: {first.shape[0]} x {first.shape[1]} each; "
          f"{args.runs} runs each, alternated")

    clusters = {}
    for n in counts:
        cluster = distributed.LocalCluster(
            n_workers=n, threads_per_worker=1, processes=True, host="127.0.0.1", dashboard_address=None,
            memory_limit=0, silence_logs=40)
        clusters[n] = (cluster, distributed.Client(cluster, set_as_default=False))

    runs = {}
    for n, (_, client) in clusters.items():
        runs[f"cellsift.dask, {n} worker{'s' if n > 1 else ''}"] = (
            lambda client=client: client.compute(sums(cellsift.dask.read_excel(paths, sheet_name=args.sheet))).result())
        if args.xlrd:
            runs[f"pandas+xlrd on Dask, {n} worker{'s' if n > 1 else ''}"] = (
                lambda client=client: client.compute(sums(xlrd_frame(paths, args.sheet))).result())
    if not args.no_loop:
        runs["cellsift.read_excel, a loop, no Dask"] = lambda: pandas.concat(
            [cellsift.read_excel(p, sheet_name=args.sheet) for p in paths]).sum(numeric_only=True)

    results = {name: run() for name, run in runs.items()}  # a first run each: workers warm, answers checked
    reference = next(iter(results.values()))
    for name, got in results.items():
        pandas.testing.assert_series_equal(got, reference, check_names=False, obj=name)
    times = {name: [] for name in runs}
    for _ in range(args.runs):
        for name, run in runs.items():
            start = time.perf_counter()
            run()
            times[name].append(time.perf_counter() - start)
    for name, t in times.items():
        print(f"  {name:<38} median {statistics.median(t):7.3f} s   fastest {min(t):7.3f} s   slowest {max(t):7.3f} s")
    for cluster, client in clusters.values():
        client.close()
        cluster.close()


if __name__ == "__main__":
    main()
