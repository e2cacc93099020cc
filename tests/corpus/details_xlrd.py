#!/usr/bin/python3
"""What the sheets hold beyond their values, on real workbooks, against xlrd
(formatting_info=True): merged ranges, each sheet's state, hidden rows and
columns, notes and hyperlinks.

For every NAME.biff in the corpus folder it runs

  cellsift --json --details --all-sheets NAME.biff

and compares each sheet's "merged", "state", "hidden_rows", "hidden_cols",
"notes" and "links" with what xlrd reads of the same bytes. Where the two
differ for a reason found in the bytes, KNOWN says so per file and feature;
any other difference, or an entry that no longer applies, fails the file.
It ends with the count of files that agree, per feature.

Exit status: 0 all files pass, 1 some fail, 77 the corpus is not there.
"""

import argparse
import collections
import json
import os
import subprocess
import sys

from corpus_common import CALL_TIMEOUT, FILE_NOTES, corpus_streams, run_parallel, script_error

FEATURES = ("merged", "state", "hidden_rows", "hidden_cols", "notes", "links")

# (file, feature): why the two readers differ there.
KNOWN = {}


def column_name(col):
    out = ""
    col += 1
    while col:
        col, rest = divmod(col - 1, 26)
        out = chr(65 + rest) + out
    return out


def cell_name(row, col):
    return "%s%d" % (column_name(col), row + 1)


def range_name(r1, r2, c1, c2):
    first = cell_name(r1, c1)
    return first if (r1, c1) == (r2, c2) else first + ":" + cell_name(r2, c2)


def xlrd_details(sheet):
    """Each feature as the command's JSON gives it, from xlrd's sheet."""
    out = {}
    out["merged"] = sorted(range_name(r1, r2 - 1, c1, c2 - 1) for r1, r2, c1, c2 in sheet.merged_cells)
    out["state"] = {0: "visible", 1: "hidden", 2: "very hidden"}.get(sheet.visibility, "visible")
    out["hidden_rows"] = sorted(r + 1 for r, info in sheet.rowinfo_map.items() if info.hidden)
    out["hidden_cols"] = sorted(column_name(c) for c, info in sheet.colinfo_map.items() if info.hidden
                                and c < 256)
    out["notes"] = sorted((cell_name(r, c), note.author or "", note.text.replace("\r\n", "\n").replace("\r", "\n"))
                          for (r, c), note in sheet.cell_note_map.items())
    links = []
    for h in sheet.hyperlink_list:
        target = h.url_or_path or ""
        links.append((range_name(h.frowx, h.lrowx, h.fcolx, h.lcolx), target.rstrip("\0"),
                      (h.textmark or "").rstrip("\0"), (h.desc or "").rstrip("\0"),
                      (h.quicktip or "").rstrip("\0")))
    out["links"] = sorted(links)
    return out


def ours_of(sheet):
    out = {}
    out["merged"] = sorted(sheet.get("merged", []))
    out["state"] = sheet.get("state")
    out["hidden_rows"] = sorted(sheet.get("hidden_rows", []))
    out["hidden_cols"] = sorted(sheet.get("hidden_cols", []), key=lambda c: (len(c), c))
    out["notes"] = sorted((n["cell"], n.get("author", ""), n["text"]) for n in sheet.get("notes", []))
    out["links"] = sorted((l["cells"], l.get("target", ""), l.get("place", ""), l.get("text", ""),
                           l.get("tip", "")) for l in sheet.get("links", []))
    return out


def check(args):
    name, corpus, cellsift = args
    import xlrd
    path = os.path.join(corpus, name)
    with open(path, "rb") as f:
        data = f.read()
    result = {"name": name, "agree": {}, "problems": []}
    try:
        options = FILE_NOTES.get(name, {}).get("xlrd", {})
        if options is None:
            return result
        try:
            with open(os.devnull, "w") as quiet:
                book = xlrd.open_workbook(file_contents=data, logfile=quiet, formatting_info=True, **options)
        except Exception as e:  # xlrd refuses some files with formatting_info (BIFF2-4 XF layouts)
            result["skipped"] = "%s: %s" % (type(e).__name__, e)
            return result
        run = subprocess.run([cellsift, "--json", "--details", "--all-sheets", "-q", path], capture_output=True,
                             timeout=CALL_TIMEOUT)
        ours = [json.loads(line) for line in run.stdout.decode("utf-8").splitlines() if line.strip()]
        # xlrd lists the worksheets alone (no chart or dialog sheet): the sheets are paired by name.
        by_name = {}
        for o in ours:
            by_name.setdefault(o["sheet"], o)
        sheets = [book.sheet_by_index(i) for i in range(book.nsheets)]
        if len(ours) == 1 and len(sheets) == 1:  # a file without a sheet list: each names it its own way
            by_name = {sheets[0].name: ours[0]}
        missing = [s.name for s in sheets if s.name not in by_name]
        if missing:
            result["problems"].append("no sheet %r in cellsift's output" % missing[0])
            return result
        theirs = [xlrd_details(s) for s in sheets]
        ours = [by_name[s.name] for s in sheets]
        for feature in FEATURES:
            if any(t[feature] and t[feature] != "visible" for t in theirs):
                result.setdefault("held", []).append(feature)
        for feature in FEATURES:
            same = all(ours_of(o)[feature] == t[feature] for o, t in zip(ours, theirs))
            known = KNOWN.get((name, feature))
            if same and known:
                result["problems"].append("%s: KNOWN says they differ, but they agree: drop the entry" % feature)
            if not same and not known:
                for o, t in zip(ours, theirs):
                    if ours_of(o)[feature] != t[feature]:
                        result["problems"].append("%s, sheet %r: cellsift %r, xlrd %r" % (
                            feature, o.get("sheet"), ours_of(o)[feature][:6], t[feature][:6]))
                        break
            result["agree"][feature] = same
    except Exception as e:
        result["problems"].append(script_error(e))
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--cellsift", required=True)
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--only", default="")
    parser.add_argument("--jobs", type=int, default=0)
    args = parser.parse_args()
    names = corpus_streams(args.corpus, args.cellsift, args.only)
    if isinstance(names, int):
        return names
    results = run_parallel(check, [(n, args.corpus, args.cellsift) for n in names], args.jobs)
    failed = 0
    counts = collections.Counter()
    held = collections.Counter()
    read = 0
    for r in sorted(results, key=lambda r: r["name"]):
        if "skipped" in r:
            print("%s: xlrd does not read it with formatting_info (%s)" % (r["name"], r["skipped"]))
        if r["agree"]:
            read += 1
        for feature in r.get("held", []):
            held[feature] += 1
        for feature, same in r["agree"].items():
            counts[feature] += same
        for problem in r["problems"]:
            print("%s: %s" % (r["name"], problem))
        failed += bool(r["problems"])
    print("details against xlrd: %d streams read by both; agreeing: %s" % (
        read, ", ".join("%s %d" % (f, counts[f]) for f in FEATURES)))
    print("details against xlrd: streams where xlrd finds any: %s" % ", ".join(
        "%s %d" % (f, held[f]) for f in FEATURES))
    print("details against xlrd: %d of %d streams fail" % (failed, len(results)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
