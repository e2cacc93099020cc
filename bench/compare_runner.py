#!/usr/bin/python3
"""Times commands against each other, alternating, in one run.

    compare_runner.py PLAN.json

PLAN.json: {"runs": N, "warmup": 1, "groups": [{"name": ..., "runs": N, "budget_bytes": B or null,
            "commands": [{"label": ..., "argv": [...], "check": "summary text" or null}, ...],
            "pairs": [["cellsift label", "peer label", "target text"], ...]}, ...]}

Every run of every command goes through /usr/bin/time -v, which gives the peak
resident memory and the user and system time; the wall time is taken around
it. Within a group the commands take turns: run 1 of each, then run 2 of each,
and so on, so that a slow phase of the machine hits all of them alike. Prints
each command's median, minimum and maximum wall time, its slowest run over its
fastest, its median user and system time and its peak memory; for each pair the
ratio of the medians and the ratios of the alternated runs (run i of one over
run i of the other: minimum, median, maximum); and writes the results as JSON
beside the plan (PLAN.results.json).
"""
import json
import os
import re
import statistics
import subprocess
import sys
import time


def run_once(argv, keep_stdout):
    start = time.perf_counter()
    proc = subprocess.run(["/usr/bin/time", "-v"] + argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    wall = time.perf_counter() - start
    err = proc.stderr.decode("utf-8", "replace")
    if proc.returncode != 0:
        tail = "\n".join(err.splitlines()[-25:])
        raise SystemExit("compare: %s failed with status %d:\n%s" % (" ".join(argv), proc.returncode, tail))

    def field(pattern):
        match = re.search(pattern, err)
        return float(match.group(1)) if match else 0.0

    run = {"wall": wall, "user": field(r"User time \(seconds\): ([0-9.]+)"),
           "sys": field(r"System time \(seconds\): ([0-9.]+)"),
           "peak": int(field(r"Maximum resident set size \(kbytes\): (\d+)")) * 1024}
    return run, proc.stdout.decode("utf-8", "replace") if keep_stdout else ""


def summary_fields(text):
    fields = {}
    for line in text.splitlines():
        if ":" in line:
            key, value = line.split(":", 1)
            fields[key.strip()] = value.strip()
    return fields


def check(label, out, expected):
    """Counts must match exactly; the sum to 1e-9 relative (summation order)."""
    got, want = summary_fields(out), summary_fields(expected)
    problems = []
    for key in ("numeric grid", "text grid", "numbers", "texts"):
        if key in want and got.get(key) != want[key]:
            problems.append("%s: %s, expected %s" % (key, got.get(key), want[key]))
    if "sum of numbers" in want:
        try:
            a, b = float(got.get("sum of numbers", "nan")), float(want["sum of numbers"])
            if not abs(a - b) <= 1e-9 * max(1.0, abs(b)):
                problems.append("sum of numbers: %r, expected %r" % (a, b))
        except ValueError:
            problems.append("sum of numbers unreadable: %r" % got.get("sum of numbers"))
    return problems


def main():
    plan_path = sys.argv[1]
    with open(plan_path) as f:
        plan = json.load(f)
    warmup = int(plan.get("warmup", 1))
    results = []
    for group in plan["groups"]:
        commands = group["commands"]
        runs = int(group.get("runs") or plan.get("runs") or 5)
        print("\n== %s (%d runs each, alternating)" % (group["name"], runs), flush=True)
        notes = {}
        for cmd in commands:
            for _ in range(warmup):
                _, out = run_once(cmd["argv"], keep_stdout=True)
            if cmd.get("check"):
                problems = check(cmd["label"], out, cmd["check"])
                if problems:
                    notes[cmd["label"]] = "; ".join(problems)
        timed = {c["label"]: [] for c in commands}
        for _ in range(runs):
            for cmd in commands:
                run, _ = run_once(cmd["argv"], keep_stdout=False)
                timed[cmd["label"]].append(run)
        walls = {label: [r["wall"] for r in v] for label, v in timed.items()}
        peaks = {label: max(r["peak"] for r in v) for label, v in timed.items()}
        print("%-24s %9s %8s %8s %8s %8s %8s %9s  %s" % ("command", "median s", "min s", "max s", "max/min",
                                                         "user s", "sys s", "peak MB", "notes"))
        entry = {"name": group["name"], "commands": {}, "pairs": []}
        for cmd in commands:
            label = cmd["label"]
            w = walls[label]
            user = statistics.median(r["user"] for r in timed[label])
            system = statistics.median(r["sys"] for r in timed[label])
            print("%-24s %9.3f %8.3f %8.3f %8.2f %8.3f %8.3f %9.1f  %s" % (
                label, statistics.median(w), min(w), max(w), max(w) / min(w), user, system, peaks[label] / 1e6,
                notes.get(label, "")))
            entry["commands"][label] = {"median_s": statistics.median(w), "runs_s": w,
                                        "user_s": [r["user"] for r in timed[label]],
                                        "sys_s": [r["sys"] for r in timed[label]],
                                        "peak_bytes": peaks[label], "note": notes.get(label, "")}
        budget = group.get("budget_bytes")
        if budget:
            for cmd in commands:
                if cmd["label"].startswith("cellsift"):
                    ratio = peaks[cmd["label"]] / budget
                    print("peak memory of %s / budget %.1f MB: %.2f (target at most 1.15)" %
                          (cmd["label"], budget / 1e6, ratio))
                    entry["commands"][cmd["label"]]["memory_ratio"] = ratio
        for ours, peer, target in group.get("pairs", []):
            if ours in walls and peer in walls:
                ratio = statistics.median(walls[ours]) / statistics.median(walls[peer])
                each = [a / b for a, b in zip(walls[ours], walls[peer])]
                print("%s / %s: %.3f (%.1fx faster; target %s); alternated runs: median %.3f, min %.3f, max %.3f" %
                      (ours, peer, ratio, 1 / ratio, target, statistics.median(each), min(each), max(each)))
                entry["pairs"].append({"ours": ours, "peer": peer, "ratio": ratio, "target": target,
                                       "run_ratios": each})
        results.append(entry)
    out_path = os.path.splitext(plan_path)[0] + ".results.json"
    with open(out_path, "w") as f:
        json.dump(results, f, indent=1)
    print("\nresults: %s" % out_path)


if __name__ == "__main__":
    main()
