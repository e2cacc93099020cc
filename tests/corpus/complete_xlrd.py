#!/usr/bin/python3
"""The cellsift command's complete reading on real workbooks, against xlrd.

For every NAME.biff (a bare BIFF workbook stream) in the corpus folder it runs

  cellsift --format json --all-sheets NAME.biff

which writes one JSON object a sheet on one line, keys "file", "sheet",
"rows", "cols", "cells" in that order, "cells" an array of rows of cols
values each: null (empty), a number, a string, true/false,
{"error": "#DIV/0!"}, {"date": "2006-02-01", "serial": 38749} or
{"duration": "295:12:00", "serial": 12.3}. xlrd reads
the same bytes, and every sheet is compared cell by cell in both directions:

  * every non-empty cell xlrd reports comes back with its kind and value:
    numbers bit for bit, texts equal, truth values, errors by their text,
    dates with the serial bit for bit and an ISO 8601 text that names the
    serial's instant in the workbook's date system (and xlrd's own reading
    of it, which is to the second);
  * nothing comes back where xlrd's cell is empty (XL_CELL_EMPTY and
    XL_CELL_BLANK) or outside xlrd's sheet.

An empty text that xlrd reports (a shared string or a formula text result
of no characters) is a text: it must come back as "", not as null.

Where the two readers differ for a known reason, the difference is listed
in KNOWN, per file and kind of cell, with its count and the reason; any
other difference, a count that does not match, or an entry that no longer
applies fails the file.

Exit status: 0 all files pass, 1 some fail, 77 the corpus is not there.
"""

import argparse
import collections
import datetime
import fractions
import json
import os
import re
import subprocess
import sys

from corpus_common import (CALL_TIMEOUT, FILE_NOTES, LEFT_BEHIND, SANITIZER_REPORTS, XL_BLANK, XL_BOOLEAN,
                           XL_DATE, XL_EMPTY, XL_ERROR, XL_NUMBER, XL_TEXT, corpus_streams, open_xlrd, records,
                           run_parallel, same_double, script_error, show)

KEYS = ["file", "sheet", "rows", "cols", "cells"]
KIND_OF = {XL_NUMBER: "number", XL_DATE: "date", XL_TEXT: "text", XL_BOOLEAN: "bool", XL_ERROR: "error",
           XL_EMPTY: "empty", XL_BLANK: "empty"}
KINDS = ("number", "date", "text", "bool", "error", "empty")
ERROR_TEXTS = {0x00: "#NULL!", 0x07: "#DIV/0!", 0x0F: "#VALUE!", 0x17: "#REF!", 0x1D: "#NAME?", 0x24: "#NUM!",
               0x2A: "#N/A"}
EMPTY_TEXT = ""  # an empty text cell is a text of no characters, not an empty cell

EARLY_DATES = ("xlrd names no date before 1900-03-01 in the 1900 date system, nor a negative serial: "
               "the serial is checked bit for bit, the ISO text against the 1900 calendar as the "
               "format counts it (1 is 1900-01-01, 60 the 29 February that never was, written "
               "1900-02-28 as xlrd and pandas give it); a negative serial names no "
               "date, and its date is null")

DURATIONS = ("a number whose format shows elapsed time ([h], [mm], [s]) is a duration, which xlrd reads as "
             "a number or a date by the format's other codes: the serial is checked bit for bit, and the "
             "duration's text holds the serial's whole hours, minutes or seconds")
ERA_DATES = ("a number whose format shows a date in a calendar's or an era's years ([$-411]e) is a date, which "
             "xlrd keeps as a number: the serial is checked bit for bit, the date as every date is")

ENCRYPTED = "encrypted (XOR obfuscation): xlrd refuses it; the command must refuse it too, saying why"

# The differences between the command and xlrd that have a reason:
# (file, kind of cell) -> (cells, reason). The kind is xlrd's ("empty" for
# a cell the command gives where xlrd has none), "sheet" for a sheet name,
# "file" for a whole file. Each entry must match its count exactly. An
# entry whose reason is one of CHECKED covers only the cells that the script
# found right by that reason's own rule; any other entry covers plain
# differences (the cells it names, and no others, differ).
KNOWN = {
    ("LONumbers.xls.biff", "date"): (113, EARLY_DATES),
    ("number_format.xls.biff", "date"): (81, EARLY_DATES),
    ("formats.xls.biff", "date"): (6, EARLY_DATES),
    ("formats.xls.Book.biff", "date"): (6, EARLY_DATES),
    ("LONumbers.xls.biff", "duration"): (63, DURATIONS),
    ("number_format.xls.biff", "duration"): (13, DURATIONS),
    ("formats.xls.biff", "duration"): (3, DURATIONS),
    ("formats.xls.Book.biff", "duration"): (3, DURATIONS),
    ("StringContinuationAfterCharacterData.xls.biff", "era date"): (249, ERA_DATES),
    # A BIFF5 stream that names code page 1200 (UTF-16) keeps its texts one byte
    # a character, but those with characters past Latin-1 as UTF-16LE bytes.
    # xlrd reads those bytes one a character (zero bytes included); the command
    # reads a text with zero bytes as UTF-16LE, which gives what the same
    # workbook's BIFF8 copy (formats.xls.biff) holds.
    ("formats.xls.Book.biff", "text"): (21, "UTF-16LE texts in a BIFF5 stream of code page 1200: "
                                            "xlrd keeps their zero bytes, the command reads them as "
                                            "formats.xls.biff holds them"),
    # FILE_NOTES: xlrd refuses the encrypted workbook. The command must end
    # without a crash and say on standard error that it cannot read it.
    ("password_2002_40_xor.xls.biff", "file"): (1, ENCRYPTED),
}
CHECKED = (EARLY_DATES, DURATIONS, ERA_DATES, ENCRYPTED)

BOF_IDS = (0x0009, 0x0209, 0x0409, 0x0809)
EOF_ID, BOUNDSHEET_ID = 0x000A, 0x0085
SHEET_TYPES = {0: "worksheet", 1: "macro sheet", 2: "chart", 6: "module"}


def sheet_types(data):
    """The BOUNDSHEET entries' sheet types of a BIFF5-8 workbook's globals,
    in order (xlrd lists worksheets only)."""
    types = []
    for _, rid, body in records(data, 0):
        if rid == EOF_ID:
            break
        if rid == BOUNDSHEET_ID and len(body) >= 6:
            types.append(body[5])
    return types


def parse_int(text):
    """JSON integers stay integers, except -0, which is the double -0.0."""
    return -0.0 if text == "-0" else int(text)


def is_number(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool)


# --------------------------------------------------------------------------
# Dates: an ISO 8601 text against the serial
# --------------------------------------------------------------------------

ISO = re.compile(r"^(?:(\d{4})-(\d\d)-(\d\d))?(T)?(?:(\d\d):(\d\d):(\d\d)(\.\d+)?)?$")


def day_number(y, m, d, datemode):
    """The serial day of a calendar date in the workbook's date system. The
    1900 system counts a 29 February 1900 (day 60, which the command writes
    as the 28th), so the days before it are one off the later ones."""
    if datemode == 1:
        return (datetime.date(y, m, d) - datetime.date(1904, 1, 1)).days
    if (y, m, d) == (1900, 2, 29):
        return 60
    if (y, m, d) < (1900, 3, 1):
        return (datetime.date(y, m, d) - datetime.date(1899, 12, 31)).days
    return (datetime.date(y, m, d) - datetime.date(1899, 12, 30)).days


def iso_seconds(text, datemode):
    """The instant an ISO text names, in seconds from the date system's day
    0 (a Fraction), or a message."""
    m = ISO.match(text) if isinstance(text, str) else None
    if not m or not text or (m.group(4) and not (m.group(1) and m.group(5))) or \
            (m.group(1) and m.group(5) and not m.group(4)):
        return "not an ISO date, time or date-time: %s" % show(text)
    day = 0
    if m.group(1):
        try:
            day = day_number(int(m.group(1)), int(m.group(2)), int(m.group(3)), datemode)
        except ValueError:
            return "no such date: %s" % show(text)
    seconds = fractions.Fraction(0)
    if m.group(5):
        h, mi, s = int(m.group(5)), int(m.group(6)), int(m.group(7))
        if h > 23 or mi > 59 or s > 59:
            return "no such time: %s" % show(text)
        seconds = fractions.Fraction(h * 3600 + mi * 60 + s)
        if m.group(8):
            if not m.group(8).strip(".0"):
                return "a fraction of a second of zero: %s" % show(text)
            seconds += fractions.Fraction(m.group(8)[1:]) / 10 ** (len(m.group(8)) - 1)
    return day * 86400 + seconds


def check_date(ours, serial, datemode):
    """None when the command's date cell names xlrd's; EARLY_DATES when it is
    right by the calendar but xlrd cannot name it; else a message."""
    import xlrd
    if not isinstance(ours, dict) or list(ours) != ["date", "serial"]:
        return "a date as {\"date\": ..., \"serial\": ...} expected"
    if not is_number(ours["serial"]) or not same_double(float(ours["serial"]), serial):
        return "serial %s, not %s bit for bit" % (show(ours["serial"]), show(serial))
    if serial < 0:
        return EARLY_DATES if ours["date"] is None else "a date %s for a negative serial" % show(ours["date"])
    named = iso_seconds(ours["date"], datemode)
    if isinstance(named, str):
        return named
    if datemode == 0 and 60 <= serial < 61:
        named += 86400  # serial 60, the 29 February 1900 of the format, is written as the 28th
    # Printed to the millisecond at least; no fraction where there is none.
    if abs(named - fractions.Fraction(serial) * 86400) > fractions.Fraction(1, 2000):
        return "%s does not name serial %r (in the %d date system)" % (
            show(ours["date"]), serial, 1904 if datemode else 1900)
    try:
        t = xlrd.xldate_as_tuple(serial, datemode)
    except xlrd.xldate.XLDateError:
        return EARLY_DATES
    day = 0 if t[:3] == (0, 0, 0) else day_number(t[0], t[1], t[2], datemode)
    theirs = day * 86400 + t[3] * 3600 + t[4] * 60 + t[5]
    if abs(named - theirs) > fractions.Fraction(1001, 2000):  # xlrd rounds to the second
        return "%s, xlrd reads %r as %r" % (show(ours["date"]), serial, t)
    return None


def check_duration(ours, serial):
    """DURATIONS when the command's duration cell holds xlrd's number, else a message."""
    if not is_number(ours["serial"]) or not same_double(float(ours["serial"]), serial):
        return "a duration of serial %s, not %s bit for bit" % (show(ours["serial"]), show(serial))
    text = ours["duration"] if isinstance(ours["duration"], str) else ""
    for unit in (24, 1440, 86400):
        whole = abs(fractions.Fraction(serial)) * unit
        if any(str(count) in text for count in (int(whole), round(whole))):
            return DURATIONS
    return "a duration %s that counts no hours, minutes or seconds of serial %r" % (show(ours["duration"]), serial)


def describe(value):
    if value is None:
        return "empty"
    if isinstance(value, bool):
        return "bool %s" % value
    if is_number(value):
        return "number %r" % value
    if isinstance(value, str):
        return "text %s" % show(value)
    return "%s" % show(json.dumps(value, ensure_ascii=False))


def check_cell(kind, value, ours, datemode):
    """None when the command's cell holds xlrd's, else a message (or
    EARLY_DATES)."""
    if isinstance(ours, dict) and list(ours) == ["duration", "serial"] and kind in (XL_NUMBER, XL_DATE):
        return check_duration(ours, value)
    if kind == XL_NUMBER and isinstance(ours, dict) and list(ours) == ["date", "serial"]:
        return check_date(ours, value, datemode) or ERA_DATES
    if kind == XL_NUMBER:
        ok = is_number(ours) and same_double(float(ours), value)
    elif kind == XL_DATE:
        return check_date(ours, value, datemode)
    elif kind == XL_TEXT:
        ok = isinstance(ours, str) and ours == value
    elif kind == XL_BOOLEAN:
        ok = isinstance(ours, bool) and ours == bool(value)
    elif kind == XL_ERROR:
        ok = value in ERROR_TEXTS and ours == {"error": ERROR_TEXTS[value]}
    else:
        ok = ours is None
    return None if ok else "the command has %s" % describe(ours)


# --------------------------------------------------------------------------
# One file
# --------------------------------------------------------------------------

class FileCheck:
    def __init__(self, name, path, cellsift, max_report):
        self.name, self.path, self.cellsift, self.max_report = name, path, cellsift, max_report
        self.problems = []
        self.sheets = 0
        self.compared = collections.Counter()  # xlrd's kind -> cells
        self.equal = collections.Counter()
        self.differ = collections.defaultdict(list)  # kind -> [(where, message, known reason)]
        self.documented = collections.Counter()  # reason -> cells
        self.known = collections.Counter()  # kind -> cells that differ for a KNOWN reason
        self.mismatched = collections.Counter()  # kind -> cells that differ for none

    def fail(self, message):
        self.problems.append(message)

    def result(self):
        return {"name": self.name, "problems": self.problems, "sheets": self.sheets,
                "compared": self.compared, "equal": self.equal, "documented": self.documented,
                "known": self.known, "mismatched": self.mismatched}

    def peer_bytes(self):
        """The bytes that xlrd reads: the stream itself."""
        with open(self.path, "rb") as f:
            return f.read()

    def command_options(self):
        """The command's options besides the form and the sheets."""
        return []

    def command(self):
        """The command's sheets as parsed objects, or None after a failure."""
        argv = self.cellsift + ["--format", "json", "--all-sheets"] + self.command_options() + ["--", self.path]
        try:
            proc = subprocess.run(argv, capture_output=True, timeout=CALL_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.fail("no answer within %d s" % CALL_TIMEOUT)
            return None
        stderr = proc.stderr.decode("utf-8", "replace").strip()
        if LEFT_BEHIND in stderr or any(m in stderr for m in SANITIZER_REPORTS):
            self.fail("standard error: %s" % stderr[:300])
        if proc.returncode < 0 or proc.returncode > 2:
            self.fail("exit status %d (a crash or a usage error): %s" % (proc.returncode, stderr[:300]))
            return None
        if proc.returncode != 0:
            return ("refused", proc.returncode, stderr)
        sheets = []
        try:
            lines = proc.stdout.decode("utf-8").splitlines()
            for line in lines:
                sheets.append(json.loads(line, object_pairs_hook=collections.OrderedDict,
                                         parse_int=parse_int))
        except (UnicodeDecodeError, ValueError) as e:
            self.fail("line %d of standard output is not one JSON object: %s" % (len(sheets) + 1, e))
            return None
        for i, sheet in enumerate(sheets):
            problem = self.malformed(sheet)
            if problem:
                self.fail("sheet %d: %s" % (i + 1, problem))
                return None
        return sheets

    def malformed(self, sheet):
        if not isinstance(sheet, dict) or list(sheet) != KEYS:
            return "keys %r, not %r" % (list(sheet) if isinstance(sheet, dict) else sheet, KEYS)
        if not isinstance(sheet["file"], str) or not isinstance(sheet["sheet"], str):
            return "file and sheet must be strings"
        rows, cols, cells = sheet["rows"], sheet["cols"], sheet["cells"]
        if not all(isinstance(n, int) and not isinstance(n, bool) and n >= 0 for n in (rows, cols)):
            return "rows and cols must be counts: %r, %r" % (rows, cols)
        if not isinstance(cells, list) or len(cells) != rows or \
                any(not isinstance(row, list) or len(row) != cols for row in cells):
            return "cells is not %d rows of %d values" % (rows, cols)
        return None

    def run(self):
        data = self.peer_bytes()
        book = open_xlrd(self.name, data, self.fail)
        ours = self.command()
        if ours is None:
            return self.result()
        if book is None:
            if FILE_NOTES.get(self.name, {}).get("xlrd", {}) is None:
                if isinstance(ours, tuple) and ours[2]:
                    self.differ["file"].append(("file", "refused: %s" % show(ours[2], 120), ENCRYPTED))
                else:
                    self.differ["file"].append(("file", "the command reads it or says nothing", None))
            return self.settle()
        if isinstance(ours, tuple):
            self.fail("the command refuses the file (exit status %d): %s" % (ours[1], show(ours[2], 300)))
            return self.result()

        # xlrd lists worksheets only: the command's charts, macro sheets and
        # modules are passed over here (and must hold no cell).
        names = book.sheet_names()
        workbook = book.biff_version >= 50
        types = sheet_types(data) if workbook else []
        if workbook and len(types) == len(ours):
            for sheet, kind in zip(ours, types):
                if kind != 0:
                    self.documented["%s listed (xlrd leaves it out)" % SHEET_TYPES.get(kind, "sheet type %d" % kind)] += 1
                    if any(v is not None for row in sheet["cells"] for v in row):
                        self.fail("%s %s: holds cells" % (SHEET_TYPES.get(kind, "sheet"), show(sheet["sheet"])))
            ours = [sheet for sheet, kind in zip(ours, types) if kind == 0]
        if len(ours) != len(names):
            self.fail("%d sheets, xlrd reads %d: %s" % (len(ours), len(names), [show(n) for n in names]))
            return self.result()
        for i, (sheet, name) in enumerate(zip(ours, names)):
            # A BIFF2-4 stream of one sheet carries no name for it.
            if sheet["sheet"] != name and (book.biff_version >= 45 or book.nsheets > 1):
                self.differ["sheet"].append(("sheet %d" % (i + 1), "named %s, xlrd %s"
                                             % (show(sheet["sheet"]), show(name)), None))
            self.sheets += 1
            self.compare_sheet(sheet, book.sheet_by_index(i), book.datemode)
        return self.settle()

    def compare_sheet(self, ours, sheet, datemode):
        cells, where = ours["cells"], "sheet %s" % show(sheet.name)
        for r in range(max(ours["rows"], sheet.nrows)):
            row = cells[r] if r < ours["rows"] else []
            for c in range(max(ours["cols"], sheet.ncols)):
                value = row[c] if c < len(row) else None
                if r < sheet.nrows and c < sheet.ncols:
                    kind, theirs = sheet.cell_type(r, c), sheet.cell_value(r, c)
                else:
                    kind, theirs = XL_EMPTY, None
                kind_name = KIND_OF[kind]
                if kind_name == "empty" and value is None:
                    continue
                self.compared[kind_name] += 1
                message = check_cell(kind, theirs, value, datemode)
                if message is None:
                    self.equal[kind_name] += 1
                    if kind == XL_TEXT and theirs == EMPTY_TEXT:
                        self.equal["empty text"] += 1
                    continue
                cell = "%s: cell (%d, %d)" % (where, r, c)
                if message == EARLY_DATES:
                    self.differ[kind_name].append((cell, "xlrd cannot name serial %r" % theirs, EARLY_DATES))
                elif message in (DURATIONS, ERA_DATES):
                    kind_of = "duration" if message == DURATIONS else "era date"
                    self.differ[kind_of].append((cell, "xlrd has %s %r" % (kind_name, theirs), message))
                else:
                    self.differ[kind_name].append(
                        (cell, "xlrd has %s %s; %s" % (kind_name, show(ERROR_TEXTS.get(theirs, theirs) if kind == XL_ERROR else theirs), message), None))

    def settle(self):
        """Each kind's differences against KNOWN: all of them one entry's
        reason and count, or failures."""
        for kind in sorted(set(self.differ) | {k for f, k in KNOWN if f == self.name}):
            found = self.differ.get(kind, [])
            count, reason = KNOWN.get((self.name, kind), (0, None))
            explained = [d for d in found if reason is not None and d[2] == (reason if reason in CHECKED else None)]
            if reason is not None and len(explained) == len(found) == count:
                self.documented["%s: %s" % (kind, reason)] += count
                self.known[kind] += count
                continue
            others = [d for d in found if d not in explained]
            if reason is not None and len(explained) != count:
                self.fail("KNOWN says %d %s differences (%s), there are %d" % (count, kind, reason, len(explained)))
            self.mismatched[kind] += len(others) or abs(len(explained) - count)
            for cell, message, _ in others[:self.max_report]:
                self.fail("%s: %s" % (cell, message))
            if len(others) > self.max_report:
                self.fail("... and %d more %s differences" % (len(others) - self.max_report, kind))
        return self.result()


def check_file(args):
    name, path, cellsift, max_report = args
    try:
        return FileCheck(name, path, cellsift, max_report).run()
    except Exception as e:  # a fault of this script: report it as a failure, with the place
        check = FileCheck(name, path, cellsift, max_report)
        check.fail(script_error(e))
        return check.result()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--cellsift", required=True, help="the cellsift command")
    parser.add_argument("--corpus", required=True, help="folder of NAME.biff streams")
    parser.add_argument("--jobs", type=int, default=0, help="parallel files (default: CPUs)")
    parser.add_argument("--only", default="", help="only files whose name holds this text")
    parser.add_argument("--max-report", type=int, default=10, help="differences shown per file and kind")
    parser.add_argument("--verbose", action="store_true", help="a line per file")
    args = parser.parse_args()

    names = corpus_streams(args.corpus, args.cellsift, args.only)
    if not isinstance(names, list):
        return names
    for stale in sorted({f for f, _ in KNOWN} - set(os.listdir(args.corpus))):
        if not args.only:
            print("complete: note: KNOWN names %s, which is not in the corpus" % stale)
    command = [os.path.abspath(args.cellsift)]
    work = [(n, os.path.join(args.corpus, n), command, args.max_report) for n in names]
    results = sorted(run_parallel(check_file, work, args.jobs), key=lambda r: r["name"])

    total = {key: collections.Counter() for key in ("compared", "equal", "documented", "known", "mismatched")}
    failed = 0
    for r in results:
        for key in total:
            total[key].update(r[key])
        if r["problems"]:
            failed += 1
            print("FAIL %s" % r["name"])
            for p in r["problems"]:
                print("  " + p)
        elif args.verbose:
            print("ok   %s: %d sheets, %d cells" % (r["name"], r["sheets"], sum(r["compared"].values())))
    compared, equal, known, mismatched = (total[k] for k in ("compared", "equal", "known", "mismatched"))
    print("complete: %d files, %d sheets, %d cells compared, %d mismatches"
          % (len(results), sum(r["sheets"] for r in results), sum(compared.values()),
             sum(mismatched[k] for k in KINDS)))
    print("  %-7s %9s %9s %9s %9s" % ("kind", "compared", "equal", "known", "mismatch"))
    for kind in KINDS:
        print("  %-7s %9d %9d %9d %9d" % (kind, compared[kind], equal[kind], known[kind], mismatched[kind]))
    others = {k: known[k] + mismatched[k] for k in set(known) | set(mismatched) if k not in KINDS}
    if others:
        print("  whole sheets and files: %s" % ", ".join("%s %d" % kv for kv in sorted(others.items())))
    print("  (%d of the equal texts are empty texts)" % equal["empty text"])
    if total["documented"]:
        print("known differences:")
        for why, n in sorted(total["documented"].items(), key=lambda kv: (-kv[1], kv[0])):
            print("  %7d  %s" % (n, why))
    print("%d passed, %d failed" % (len(results) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
