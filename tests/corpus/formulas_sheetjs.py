#!/usr/bin/python3
"""Formulas as text on real workbooks, against SheetJS (npm's xlsx, a test
peer installed into a folder of the build, never into the product).

For every .xls in the corpus folder it runs

  cellsift --json --details --all-sheets FILE.xls

and compares each sheet's "formulas" (the '=' and an array formula's braces
taken off) with SheetJS's `.f` of the same cells (sheetjs_details.js). Where
the two differ for a reason found in the bytes, KNOWN says so; any other
difference, or an entry that no longer applies, fails. It ends with the
count of files that agree and the share of formulas decompiled whole.

Exit status: 0 all pass, 1 some fail, 77 the corpus, node or the peer is not
there (the peer is installed with npm into --peers when it is missing).
"""

import argparse
import glob
import json
import os
import shutil
import subprocess
import sys

SKIP = 77

# (file, sheet, cell): why cellsift's text and SheetJS's differ.
KNOWN = {
    # FORMULA F14..J14 hold a constant array of three numbers, its BIFF5 counts
    # (3 columns, 1 row) and values after the tokens: SheetJS gives {}.
    ("biff5-ErrorTypes.xls", "RawErrors", "F14"): "SheetJS drops a BIFF5 constant array's values",
    ("biff5-ErrorTypes.xls", "RawErrors", "G14"): "SheetJS drops a BIFF5 constant array's values",
    ("biff5-ErrorTypes.xls", "RawErrors", "H14"): "SheetJS drops a BIFF5 constant array's values",
    ("biff5-ErrorTypes.xls", "RawErrors", "I14"): "SheetJS drops a BIFF5 constant array's values",
    ("biff5-ErrorTypes.xls", "RawErrors", "J14"): "SheetJS drops a BIFF5 constant array's values",
    # tNum 1e200: the spreadsheet writes its exponent with a capital E; SheetJS
    # writes JavaScript's form of the number.
    ("formats.xls", "General", "A7"): "1E+200 (cellsift) and 1e+200 (SheetJS) are one number",
}


def peer(peers):
    """The path of sheetjs_details.js's peer folder, installed when missing; None when it cannot be."""
    if os.path.isdir(os.path.join(peers, "node_modules", "xlsx")):
        return peers
    if shutil.which("npm") is None:
        return None
    os.makedirs(peers, exist_ok=True)
    run = subprocess.run(["npm", "install", "--no-audit", "--no-fund", "--silent", "--prefix", peers, "xlsx"],
                         capture_output=True, timeout=300)
    return peers if run.returncode == 0 else None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--cellsift", required=True)
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--peers", required=True)
    args = parser.parse_args()
    if not os.path.isdir(args.corpus) or shutil.which("node") is None:
        print("formulas: SKIPPED: no corpus or no node")
        return SKIP
    peers = peer(os.path.abspath(args.peers))
    if peers is None:
        print("formulas: SKIPPED: the SheetJS peer could not be installed")
        return SKIP
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sheetjs_details.js")
    files = sorted(f for f in glob.glob(os.path.join(args.corpus, "*")) if f.lower().endswith(".xls"))
    agree = differ = total = whole = 0
    problems = []
    used = set()
    for path in files:
        name = os.path.basename(path)
        run = subprocess.run(["node", script, path], capture_output=True, text=True,
                             env=dict(os.environ, XLSX_DIR=peers))
        theirs = {}
        for line in run.stdout.splitlines():
            o = json.loads(line)
            if "error" in o:
                theirs = None
                break
            theirs[o["sheet"]] = o["formulas"]
        ours = {}
        ran = subprocess.run([args.cellsift, "--json", "--details", "--all-sheets", "-q", path],
                             capture_output=True, text=True)
        for line in ran.stdout.splitlines():
            o = json.loads(line)
            texts = {k: v[2:-1] if v.startswith("{=") else v[1:] for k, v in o.get("formulas", {}).items()}
            ours.setdefault(o["sheet"], (texts, o.get("formula_notes", {})))
        if theirs is None or not ours:
            continue  # one of the two cannot read the file (encrypted, a damaged container)
        if len(ours) == 1 and len(theirs) == 1:  # a file without a sheet list: each names its sheet its own way
            theirs = {next(iter(ours)): next(iter(theirs.values()))}
        same_file = True
        for sheet, (texts, notes) in ours.items():
            other = theirs.get(sheet, {})
            total += len(texts)
            whole += len(texts) - len(notes)
            for cell in sorted(set(texts) | set(other)):
                if texts.get(cell) == other.get(cell):
                    continue
                key = (name, sheet, cell)
                if key in KNOWN:
                    used.add(key)
                else:
                    problems.append("%s, %s!%s: cellsift %r, SheetJS %r%s" % (
                        name, sheet, cell, texts.get(cell), other.get(cell),
                        " (%s)" % notes[cell] if cell in notes else ""))
                same_file = False
        agree += same_file
        differ += not same_file
    for key in sorted(set(KNOWN) - used):
        problems.append("%s, %s!%s: KNOWN says they differ, but they agree: drop the entry" % key)
    for problem in problems:
        print(problem)
    print("formulas against SheetJS: %d of %d files agree; %d formulas, %d decompiled whole" % (
        agree, agree + differ, total, whole))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
