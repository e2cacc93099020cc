#!/usr/bin/python3
"""End-to-end check of the cellsift command on real workbooks, against xlrd.

For every NAME.biff (a bare BIFF workbook stream) in the corpus folder:

  * cellsift --call NAME.biff           (no sheet: the sheet list, or the one
                                         sheet of a BIFF2-4 stream)
  * cellsift --call NAME.biff SHEET     for every sheet in the list (BIFF5-8),
                                         or one name for a BIFF2-4 stream,
                                         whose result must equal the first.

Every call must end with a result or the format error (exit status 0 or 1),
print exactly one well-formed JSON object and leave no memory behind. Then
what cellsift returns is checked against what xlrd reads from the same
bytes, cell by cell in both directions. Where the two readers must differ,
the difference has to be one of the documented ones (see README.md); a
small record scan of the stream (below) tells which record first wrote a
cell, so every such difference is tied to its record and checked for the
value cellsift must show instead. Nothing is skipped wholesale: the only
per-file entries are in FILE_NOTES (corpus_common.py), each with its reason.

Exit status: 0 all files pass, 1 some fail, 77 the corpus is not there.
"""

import argparse
import collections
import json
import math
import os
import struct
import subprocess
import sys

from corpus_common import (CALL_TIMEOUT, FILE_NOTES, LEFT_BEHIND, SANITIZER_REPORTS, XL_BLANK, XL_BOOLEAN,
                           XL_DATE, XL_EMPTY, XL_ERROR, XL_NUMBER, XL_TEXT, container_files,
                           corpus_streams, open_xlrd, records, run_parallel, same_double, script_error,
                           show)

FORMAT_ERROR = "Corvane:gridfetch:FormatError"
INVALID_ID_MESSAGE = "File could not be read by cellsift.  Invalid record ID.\n"
UNICODE_SHEET_MESSAGE = "XLS File contains unicode text which is not yet supported.\n"

# Files that show a behaviour by name: the count of one kind of result they must give.
NAMED_FILES = {
    # a chart inside the sheet 'Report': the 16 cells that only its cached values name are passed over
    "xls_cross_sheet_chart.xls.biff": ("chart value passed over", 16),
    # BIFF8 LABEL records instead of the shared string table: each text equal to xlrd's
    "Test_Issue_11636_BiffStream.xls.biff": ("BIFF8 LABEL text", 148),
}

BOF_IDS = {0x0009: 2, 0x0209: 3, 0x0409: 4, 0x0809: 7}
EOF_ID, BEGIN_ID, END_ID = 0x000A, 0x1033, 0x1034
BOUNDSHEET_ID, SST_ID, CONTINUE_ID = 0x0085, 0x00FC, 0x003C
NUMBER_ID, RK_ID, MULRK_ID, LABEL_ID, LABELSST_ID = 0x0203, 0x027E, 0x00BD, 0x0204, 0x00FD
FORMULA_IDS = (0x0006, 0x0206, 0x0406)
MAX_BODY = 8225

# Cell records that xlrd reads and cellsift passes over.
UNREAD_CELL_RECORDS = {
    0x0001: "BLANK (BIFF2)", 0x0002: "INTEGER (BIFF2)", 0x0003: "NUMBER (BIFF2)",
    0x0004: "LABEL (BIFF2)", 0x0005: "BOOLERR (BIFF2)", 0x0201: "BLANK", 0x0205: "BOOLERR",
    0x00BE: "MULBLANK", 0x00D6: "RSTRING",
}


def f64(raw):
    return struct.unpack("<d", raw)[0]


def rk_value(rk):
    if rk & 2:
        value = float(struct.unpack("<i", struct.pack("<I", rk))[0] >> 2)
    else:
        value = f64(struct.pack("<II", 0, rk & 0xFFFFFFFC))
    return value / 100.0 if rk & 1 else value


def cut(text):
    """A cell's text ends at its first zero byte."""
    return text.split(b"\0", 1)[0]


# --------------------------------------------------------------------------
# Record scan. It reads the stream as the file format has it and keeps, for
# each cell, the records that name it in stream order, so that a difference
# between the two readers can be traced to the record that caused it.
# --------------------------------------------------------------------------

class SharedString:
    __slots__ = ("text", "two_byte", "runs", "ext")

    def __init__(self, text, two_byte, runs, ext):
        self.text, self.two_byte, self.runs, self.ext = text, two_byte, runs, ext


def read_sst(segments):
    """Shared strings from the SST body and the CONTINUE bodies that follow
    it. A string's characters may go on in the
    next record, which then starts with a fresh option byte; runs and
    extended data may go on too, without one."""
    seg, off = 0, 0
    out = []

    def take(n):
        nonlocal seg, off
        got = b""
        while len(got) < n:
            if seg >= len(segments):
                raise EOFError
            part = segments[seg][off:off + n - len(got)]
            got += part
            off += len(part)
            if off >= len(segments[seg]) and len(got) < n:
                seg, off = seg + 1, 0
        return got

    def at_record_end():
        return seg < len(segments) and off >= len(segments[seg])

    unique = struct.unpack("<I", segments[0][4:8])[0]
    segments[0] = segments[0][8:]
    try:
        for _ in range(unique):
            if at_record_end():
                seg, off = seg + 1, 0
            count = struct.unpack("<H", take(2))[0]
            flags = take(1)[0]
            runs = struct.unpack("<H", take(2))[0] if flags & 0x08 else 0
            ext = struct.unpack("<I", take(4))[0] if flags & 0x04 else 0
            wide, two_byte, chars = flags & 1, bool(flags & 1), b""
            need = count
            while need:
                if at_record_end():
                    seg, off = seg + 1, 0
                    wide = take(1)[0] & 1
                    two_byte = two_byte or bool(wide)
                left = len(segments[seg]) - off if seg < len(segments) else 0
                n = min(need, left // 2 if wide else left) or 1
                chars += take(n * 2 if wide else n)  # (the text of a two-byte string is not used)
                need -= n
            take(4 * runs + ext)
            out.append(SharedString(chars, two_byte, runs, ext))
    except EOFError:
        pass
    return out


class CellRec:
    """One record naming a cell. kind: 'num', 'formula', 'label', 'labelsst'
    or 'unread'; walked: cellsift reads it (it lies before the first EOF of
    the sheet's walk and outside BEGIN/END blocks)."""
    __slots__ = ("kind", "name", "walked", "value", "text", "index", "count", "embedded", "two_byte",
                 "option_byte")

    def __init__(self, kind, name, walked, value=None, text=None, index=None, count=None):
        self.kind, self.name, self.walked = kind, name, walked
        self.value, self.text, self.index, self.count = value, text, index, count
        self.embedded = False  # inside an embedded substream (a chart's cached data)
        self.two_byte = False  # a BIFF8 LABEL of two-byte characters: not read
        self.option_byte = False  # a LABEL read in BIFF8's layout, with its option byte


class Stream:
    """What the scan learns of a whole stream."""

    def __init__(self, data):
        self.data = data
        self.version = -1          # 2, 3, 4, 7 (BIFF5/7) or 8
        self.globals = False       # the first substream is the workbook globals
        self.sheets = []           # (name bytes, position, sheet type, two-byte name)
        self.sst = None
        self.zero_id = self.zero_id_before_eof()
        first = next(records(data, 0), None)
        if first is None or first[1] not in BOF_IDS or len(first[2]) < 4:
            return
        _, rid, body = first
        word, kind = struct.unpack_from("<HH", body, 0)
        self.version = 8 if word == 0x0600 else BOF_IDS[rid]
        self.globals = self.version >= 7 and kind == 5
        if not self.globals:
            return
        sst_parts = None
        for _, rid, body in records(data, 0):
            if sst_parts is not None:
                if rid == CONTINUE_ID:
                    sst_parts.append(body)
                    continue
                self.sst, sst_parts = read_sst(sst_parts), None
            if rid == EOF_ID:
                break
            if rid == BOUNDSHEET_ID:
                position, _, sheet_type, length = struct.unpack_from("<IBBB", body, 0)
                if self.version >= 8:
                    wide = body[7] & 1
                    name = body[8:8 + length * (2 if wide else 1)]
                    self.sheets.append((cut(name), position, sheet_type, bool(wide)))
                else:
                    self.sheets.append((cut(body[7:7 + length]), position, sheet_type, False))
            elif rid == SST_ID and self.sst is None:
                sst_parts = [body]

    def zero_id_before_eof(self):
        """A record ID of 0 before the first EOF: BIFF2 writes DIMENSIONS so.
        In the first walk cellsift takes it for a broken stream."""
        depth = 0
        for _, rid, body in records(self.data, 0):
            if rid == 0:
                return True
            if len(body) > MAX_BODY:
                return False
            if rid == BEGIN_ID:
                depth += 1
            elif rid == END_ID:
                if depth == 0:
                    return False
                depth -= 1
            elif rid == EOF_ID and depth == 0:
                return False
        return False

    def stored_string(self, index):
        """The shared string cellsift stores for this index, or None."""
        if self.sst is None or index >= len(self.sst) or self.sst[index].two_byte:
            return None
        return self.sst[index].text

    def sheet_cells(self, start):
        """({(row, col): [CellRec, ...]}, why the walk ended, the fill pass's
        notes) for the substream at start. The records come in stream order up
        to the substream's own EOF (embedded substreams skipped over, as xlrd
        does); those that cellsift reads are marked walked: from the BOF to
        the first EOF outside BEGIN/END blocks. In a workbook's sheet an
        embedded substream (a chart: BOF ... EOF, or a record ID 0 for its
        EOF) is passed over and the sheet's own EOF ends the walk; a stream
        walked as one sheet ends at its first EOF or record ID 0."""
        cells = collections.defaultdict(list)
        notes = []
        workbook = self.globals
        walked, depth, nested, end = True, 0, 0, None
        opened = 0        # cellsift's count of substreams open in a workbook sheet
        version = self.version
        data = self.data
        for position, rid, body in records(data, start):
            if len(body) > MAX_BODY:
                break
            inner = False
            if walked:
                if rid == BEGIN_ID:
                    depth += 1
                    continue
                if rid == END_ID:
                    if depth:
                        depth -= 1
                    else:
                        walked, end = False, "an END outside BEGIN/END ends it"
                    continue
                if depth == 0:
                    if workbook and rid in BOF_IDS:
                        opened += 1
                        inner = opened > 1
                    elif workbook and opened >= 2:
                        inner = True
                        if rid in (EOF_ID, 0):
                            opened -= 1
                    elif rid in (EOF_ID, 0):
                        walked = False
                        if rid == 0:
                            end = "a record ID 0 is taken as its EOF"
                        elif nested:
                            end = "an embedded substream's EOF ends it"
                    if rid in BOF_IDS and not inner and len(body) >= 4:
                        word = struct.unpack_from("<H", body, 0)[0]
                        version = 8 if word == 0x0600 else BOF_IDS[rid]
            if rid in BOF_IDS and position != start:
                nested += 1
                continue
            if rid == EOF_ID:
                if nested == 0:
                    break
                nested -= 1
                continue
            read = walked and depth == 0 and not inner
            if len(body) < 4:
                continue
            row, col = struct.unpack_from("<HH", body, 0)
            if rid == NUMBER_ID and len(body) >= 14:
                cells[row, col].append(CellRec("num", "NUMBER", read, value=f64(body[6:14])))
            elif rid == RK_ID and len(body) >= 10:
                rk = struct.unpack_from("<I", body, 6)[0]
                cells[row, col].append(CellRec("num", "RK", read, value=rk_value(rk)))
            elif rid == MULRK_ID and len(body) >= 6:
                for i in range((len(body) - 6) // 6):
                    rk = struct.unpack_from("<I", body, 4 + 6 * i + 2)[0]
                    cells[row, col + i].append(CellRec("num", "MULRK", read, value=rk_value(rk)))
            elif rid in FORMULA_IDS and len(body) >= 14:
                # cellsift takes the 8 bytes at offset 6 as the result in every
                # version; in BIFF2 the result really starts at offset 7.
                cells[row, col].append(CellRec("formula", "FORMULA", read, value=f64(body[6:14])))
            elif rid == LABEL_ID and len(body) >= 8:
                count = struct.unpack_from("<H", body, 6)[0]
                at = position + 4 + 8
                # BIFF8's option byte, where the body has room for it and the
                # characters it announces; otherwise the earlier layout.
                wide = optioned = False
                if version == 8 and at < len(data):
                    width = 2 if data[at] & 1 else 1
                    if len(body) >= 9 + count * width:
                        at += 1
                        wide, optioned = width == 2, True
                if wide:
                    rec = CellRec("label", "LABEL (two-byte)", read, count=count)
                    rec.two_byte = True
                else:
                    rec = CellRec("label", "LABEL", read, text=cut(data[at:at + min(count, 255)]),
                                  count=count)
                rec.option_byte = optioned
                cells[row, col].append(rec)
                if read:
                    if wide:
                        notes.append("Skipping Unicode formatted string.\n")
                    elif count > 255:
                        notes.append("Truncating long label.\n")
            elif rid == LABELSST_ID and len(body) >= 10:
                index = struct.unpack_from("<I", body, 6)[0]
                cells[row, col].append(CellRec("labelsst", "LABELSST", read, index=index))
            elif rid in UNREAD_CELL_RECORDS:
                cells[row, col].append(CellRec("unread", UNREAD_CELL_RECORDS[rid], read))
            else:
                continue
            if nested:
                width = (len(body) - 6) // 6 if rid == MULRK_ID else 1
                for i in range(width):
                    cells[row, col + i][-1].embedded = True
        return cells, end, notes

    def first_writer(self, recs):
        """The record whose value cellsift keeps for the cell: the first one
        it reads that stores (a LABELSST whose string is not stored leaves
        the cell to a later record)."""
        for rec in recs:
            if not rec.walked or rec.kind == "unread":
                continue
            if rec.kind == "labelsst" and self.stored_string(rec.index) is None:
                continue
            if rec.two_byte:
                continue
            return rec
        return None

    def expected_console(self, notes):
        """The notes a sheet call prints: the shared strings' (directory
        pass), then the fill pass's, one per long or two-byte label."""
        out = []
        for s in self.sst or []:
            if s.runs:
                out.append("Skipping %d formatting runs.\n" % s.runs)
            if s.ext:
                out.append("Skipping %d bytes of extended strings.\n" % s.ext)
            if s.two_byte:
                out.append("Skipping Unicode formatted string.\n")
        return "".join(out + notes)


# --------------------------------------------------------------------------
# Calling cellsift
# --------------------------------------------------------------------------

class Grid:
    """A double or cell matrix of the JSON form, elements column by column."""

    def __init__(self, out, cls):
        if not isinstance(out, dict) or out.get("class") != cls:
            raise ValueError("expected a %s matrix, got %r" % (cls, str(out)[:80]))
        self.rows, self.cols, data = out["rows"], out["cols"], out["data"]
        if len(data) != self.rows * self.cols:
            raise ValueError("%d elements for %d x %d" % (len(data), self.rows, self.cols))
        self.data = data

    def items(self):
        for i, value in enumerate(self.data):
            yield (i % self.rows, i // self.rows), value


def number(value):
    if value is None:
        return math.nan
    if value == "inf":
        return math.inf
    if value == "-inf":
        return -math.inf
    if isinstance(value, (int, float)) and not isinstance(value, bool):
        return float(value)
    raise ValueError("not a number element: %r" % (value,))


def text(value):
    if value is None:
        return None
    if isinstance(value, str):
        return value.encode("latin-1")  # one character per byte
    raise ValueError("not a text element: %r" % (value,))


class Call:
    """One run of cellsift --call (the exact call); problems go to fail()."""

    def __init__(self, cellsift, path, sheet, fail):
        self.label = "no sheet" if sheet is None else "sheet %s" % show(sheet)
        argv = cellsift + ["--call", "--", path] + ([] if sheet is None else [sheet])
        self.result = None
        try:
            proc = subprocess.run(argv, capture_output=True, timeout=CALL_TIMEOUT)
        except subprocess.TimeoutExpired:
            fail("%s: no answer within %d s" % (self.label, CALL_TIMEOUT))
            return
        stderr = proc.stderr.decode("utf-8", "replace")
        if proc.returncode not in (0, 1):
            fail("%s: exit status %d (a crash or a usage error): %s"
                 % (self.label, proc.returncode, stderr.strip()[:300]))
            return
        if LEFT_BEHIND in stderr or any(m in stderr for m in SANITIZER_REPORTS):
            fail("%s: %s" % (self.label, stderr.strip()[:300]))
        try:
            obj = json.loads(proc.stdout.decode("utf-8"),
                             object_pairs_hook=collections.OrderedDict)
        except (UnicodeDecodeError, ValueError) as e:
            fail("%s: standard output is not one JSON object: %s" % (self.label, e))
            return
        if not isinstance(obj, dict) or list(obj) != ["console", "error", "outputs"]:
            fail("%s: JSON keys %r, not console, error, outputs" % (self.label, list(obj)))
            return
        error, outputs = obj["error"], obj["outputs"]
        if proc.returncode == 1:
            if not isinstance(error, dict) or error.get("identifier") != FORMAT_ERROR:
                fail("%s: exit status 1 without the format error: %r" % (self.label, error))
                return
            if outputs:
                fail("%s: outputs set after an error" % self.label)
                return
        elif error is not None:
            fail("%s: exit status 0 with an error: %r" % (self.label, error))
            return
        self.console = obj["console"]
        self.error = None if error is None else error["message"]
        self.outputs = outputs
        self.result = obj


# --------------------------------------------------------------------------
# Comparing one sheet
# --------------------------------------------------------------------------

class FileCheck:
    def __init__(self, name, path, cellsift, max_report, container=None):
        self.name, self.path, self.cellsift = name, path, cellsift
        self.container = container  # the .xls the stream came from, if cellsift reads it
        self.answers = {}  # sheet (None: none) -> the JSON object of the call
        self.max_report = max_report
        self.problems = []
        self.sheets = 0
        self.compared = 0
        self.documented = collections.Counter()
        self.equal = collections.Counter()

    def fail(self, message):
        self.problems.append(message)

    def call(self, sheet=None, path=None):
        c = Call(self.cellsift, path or self.path, sheet, self.fail)
        if c.result is None:
            return None
        if path is None:
            self.answers.setdefault(sheet, c.result)
        return c

    def check_container(self):
        """The .xls that the stream was taken from gives the same answers:
        cellsift finds the same workbook stream in the compound file."""
        for sheet in sorted(self.answers, key=lambda k: (k is not None, k))[:2]:
            c = self.call(sheet, self.container)
            if c is not None and c.result != self.answers[sheet]:
                self.fail("%s of %s: not the answer for the stream"
                          % (c.label, os.path.basename(self.container)))
        self.equal["container"] += 1

    def run(self):
        with open(self.path, "rb") as f:
            data = f.read()
        stream = Stream(data)
        book = open_xlrd(self.name, data, self.fail)

        first = self.call()
        if first is None:
            return self.result()
        if stream.zero_id:
            self.documented["record ID 0 (BIFF2 DIMENSIONS): 'Invalid record ID'"] += 1
            for call in (first, self.call(b"Sheet1")):
                if call is not None and call.error != INVALID_ID_MESSAGE:
                    self.fail("%s: expected %r, got %r"
                              % (call.label, INVALID_ID_MESSAGE, call.error or "a result"))
            if self.container:
                self.check_container()
            return self.result()

        if stream.version >= 7 and stream.globals:
            self.check_workbook(stream, book, first)
        else:
            self.check_single_sheet(stream, book, first)
        if self.container:
            self.check_container()
        return self.result()

    def result(self):
        return {"name": self.name, "problems": self.problems, "sheets": self.sheets,
                "compared": self.compared, "documented": self.documented, "equal": self.equal}

    # BIFF5-8: the sheet list, then each sheet by name.
    def check_workbook(self, stream, book, first):
        if any(wide for _, _, _, wide in stream.sheets):
            # A two-byte sheet name ends every call with the unicode error.
            self.documented["two-byte sheet name: every call raises the unicode error"] += 1
            names = [n.encode("latin-1", "replace") for n in book.sheet_names()] if book else []
            for call in [first] + [self.call(n) for n in names if n]:
                if call is not None and call.error != UNICODE_SHEET_MESSAGE:
                    self.fail("%s: expected the unicode error, got %r"
                              % (call.label, call.error or "a result"))
            return
        if first.error is not None:
            self.fail("no sheet: format error %r" % first.error)
            return
        listed = self.sheet_list(first)
        if listed is None:
            return
        expected = [name for name, _, _, _ in stream.sheets]
        if listed != expected:
            self.fail("sheet list %s, the BOUNDSHEET records say %s"
                      % ([show(n) for n in listed], [show(n) for n in expected]))
            return
        if first.console:
            self.fail("no sheet: console %r (the shared strings are passed over)" % first.console)

        # xlrd lists worksheets only; cellsift lists every BOUNDSHEET entry.
        worksheet_of = {}
        if book is not None:
            worksheets = [i for i, (_, _, kind, _) in enumerate(stream.sheets) if kind == 0]
            encoding = "latin-1" if stream.version >= 8 else book.encoding
            peer = [cut(n.encode(encoding, "replace")) for n in book.sheet_names()]
            ours = [listed[i] for i in worksheets]
            if peer != ours:
                self.fail("sheet names: cellsift %s, xlrd %s"
                          % ([show(n) for n in ours], [show(n) for n in peer]))
                return
            others = len(listed) - len(worksheets)
            if others:
                self.documented["chart/macro/module sheets listed (xlrd leaves them out)"] += others
            worksheet_of = {i: k for k, i in enumerate(worksheets)}

        # A name chooses the last entry that carries it.
        chosen = {}
        for i, (name, _, _, _) in enumerate(stream.sheets):
            chosen[name] = i
        for name, i in chosen.items():
            if not name:
                self.documented["empty sheet name: cannot be requested"] += 1
                continue
            call = self.call(name)
            if call is None:
                continue
            self.sheets += 1
            sheet = None
            if book is not None and i in worksheet_of:
                sheet = book.sheet_by_index(worksheet_of[i])
            self.check_sheet(stream, stream.sheets[i][1], call, sheet)

    # BIFF2-4: one sheet, the same with a name or without.
    def check_single_sheet(self, stream, book, first):
        again = self.call(b"Sheet1")
        if again is not None and again.result != first.result:
            self.fail("a sheet name changed the result of a single-sheet stream")
        self.sheets += 1
        sheet = None
        if book is not None and book.nsheets:
            sheet = book.sheet_by_index(0)
            if book.nsheets > 1:
                # A BIFF4 workbook (.xlw): its first substream, the one cellsift
                # walks as the sheet, is the workbook globals.
                self.documented["BIFF4 workbook: its first sheet's EOF ends the walk"] += 1
        self.check_sheet(stream, 0, first, sheet)

    def sheet_list(self, call):
        outs = call.outputs
        try:
            if len(outs) != 2:
                raise ValueError("%d outputs" % len(outs))
            numeric, names = Grid(outs[0], "double"), Grid(outs[1], "cell")
            if (numeric.rows, numeric.cols) != (0, 0) or names.cols != 1:
                raise ValueError("%d x %d and %d x %d"
                                 % (numeric.rows, numeric.cols, names.rows, names.cols))
            return [text(v) for v in names.data]
        except (ValueError, KeyError, TypeError) as e:
            self.fail("no sheet: not a sheet list: %s" % e)
            return None

    def check_sheet(self, stream, start, call, sheet):
        where = call.label
        if call.error is not None:
            self.fail("%s: format error %r" % (where, call.error))
            return
        try:
            if len(call.outputs) != 2:
                raise ValueError("%d outputs" % len(call.outputs))
            numeric, texts = Grid(call.outputs[0], "double"), Grid(call.outputs[1], "cell")
            nums = {rc: number(v) for rc, v in numeric.items()}
            txts = {rc: text(v) for rc, v in texts.items()}
        except (ValueError, KeyError, TypeError) as e:
            self.fail("%s: bad outputs: %s" % (where, e))
            return

        cells, walk_end, notes = stream.sheet_cells(start)
        # Cells that only an embedded substream's numbers name: a chart's cached values.
        self.equal["chart value passed over"] += sum(
            1 for recs in cells.values()
            if any(r.embedded and r.kind in ("num", "formula") for r in recs)
            and not any(r.walked and r.kind in ("num", "formula") for r in recs))
        console = stream.expected_console(notes)
        if call.console != console:
            self.fail("%s: console %s, expected %s"
                      % (where, show(call.console, 300), show(console, 300)))

        # The grids span row 0, column 0 to the largest row and column that a
        # record of their kind names in the walk.
        def extent(kinds):
            rc = [k for k, recs in cells.items() if any(r.walked and r.kind in kinds for r in recs)]
            if not rc:
                return (0, 0)
            return (max(r for r, _ in rc) + 1, max(c for _, c in rc) + 1)
        for grid, kinds, what in ((numeric, ("num", "formula"), "numeric"),
                                  (texts, ("label", "labelsst"), "text")):
            if (grid.rows, grid.cols) != extent(kinds):
                self.fail("%s: %s grid %d x %d, its records span %d x %d"
                          % ((where, what, grid.rows, grid.cols) + extent(kinds)))

        if sheet is None:
            return
        peer_text = self.peer_text_codec(stream, sheet)
        report = []

        def mismatch(rc, message):
            report.append("%s: cell (%d, %d): %s" % ((where,) + rc + (message,)))

        def documented(rc, why, holds, message):
            if holds:
                self.documented[why] += 1
            else:
                mismatch(rc, "%s, but %s" % (why, message))

        peer = {}
        for r in range(sheet.nrows):
            for c in range(sheet.ncols):
                kind = sheet.cell_type(r, c)
                if kind != XL_EMPTY and kind != XL_BLANK:
                    peer[r, c] = (kind, sheet.cell_value(r, c))

        peer_kind = {XL_NUMBER: "number", XL_DATE: "date", XL_TEXT: "text",
                     XL_BOOLEAN: "boolean", XL_ERROR: "error code"}
        for rc, (kind, value) in sorted(peer.items()):
            recs = cells.get(rc, [])
            writer = stream.first_writer(recs)
            ours_n, ours_t = nums.get(rc), txts.get(rc)
            self.compared += 1
            expected = None
            if kind in (XL_NUMBER, XL_DATE):
                value = float(value)
                if ours_n is not None and same_double(ours_n, value) and ours_t is None:
                    self.equal["number"] += 1
                    continue
            if kind == XL_TEXT:
                expected = peer_text(value)
                if (expected is not None and ours_t == cut(expected)
                        and (ours_n is None or math.isnan(ours_n))):
                    self.equal["text"] += 1
                    if writer is not None and writer.option_byte:
                        self.equal["BIFF8 LABEL text"] += 1
                    if ours_t != expected:
                        self.documented["text ends at its first zero byte"] += 1
                    continue
            self.explain(rc, peer_kind[kind], value, expected, ours_n, ours_t, writer, recs,
                         stream, walk_end, documented, mismatch)

        # The reverse: numbers and texts where xlrd has no cell at all.
        for (rc, value), is_text in [(item, False) for item in nums.items()] + \
                                    [(item, True) for item in txts.items()]:
            if rc in peer or value is None or (not is_text and math.isnan(value)):
                continue
            writer = stream.first_writer(cells.get(rc, []))
            self.compared += 1
            mismatch(rc, "cellsift has %s, xlrd has no cell; first record read: %s"
                         % (show(value), writer.name if writer else "none"))

        if report:
            for line in report[:self.max_report]:
                self.fail(line)
            if len(report) > self.max_report:
                self.fail("%s: ... and %d more cell mismatches" % (where, len(report) - self.max_report))

    def peer_text_codec(self, stream, sheet):
        """xlrd's text as the bytes cellsift must hold, or None when the text
        has characters that the stream cannot hold one byte each."""
        encoding = "latin-1" if stream.version >= 8 else sheet.book.encoding

        def encode(value):
            try:
                return value.encode(encoding)
            except (UnicodeEncodeError, LookupError):
                return None
        return encode

    def explain(self, rc, kind, value, expected, ours_n, ours_t, writer, recs, stream, walk_end,
                documented, mismatch):
        """A cell where cellsift does not hold what xlrd says: it must be a
        documented difference, and cellsift must hold what that difference
        leaves in the cell."""
        got = "cellsift has number %s, text %s" % (show(ours_n), show(ours_t))
        says = "xlrd has %s %s" % (kind, show(value))
        empty = (ours_n is None or math.isnan(ours_n)) and ours_t is None
        # The record xlrd took the cell from: the last that names it.
        source = next((r for r in reversed(recs) if r.name not in ("BLANK", "MULBLANK",
                                                                   "BLANK (BIFF2)")), None)
        later = writer is not None and writer is not source

        if writer is None:
            if source is None:
                mismatch(rc, "%s, but no record names the cell; %s" % (says, got))
            elif not source.walked:
                documented(rc, "record after the walk's end: %s" % walk_end, empty, got)
            elif source.kind == "unread":
                documented(rc, "%s record not read" % source.name, empty, got)
            elif source.two_byte:
                documented(rc, "BIFF8 LABEL of two-byte characters not read", empty, got)
            elif source.kind == "labelsst" and stream.sst and source.index < len(stream.sst) \
                    and stream.sst[source.index].two_byte:
                documented(rc, "two-byte shared string not read", empty, got)
            else:
                mismatch(rc, "%s from %s, which cellsift reads; %s" % (says, source.name, got))
        elif writer.kind == "formula" and stream.version == 2:
            documented(rc, "BIFF2 FORMULA: the result taken at offset 6 (the later layout)",
                       ours_n is not None and same_double(ours_n, writer.value) and ours_t is None,
                       "%s, the record's bytes give %s" % (got, show(writer.value)))
        elif writer.kind == "formula" and math.isnan(writer.value):
            why = ("FORMULA with a non-numeric (%s) result: NaN, no text" % kind) if not later and kind in (
                "text", "boolean", "error code") else "first writer: an earlier FORMULA stays"
            documented(rc, why, ours_n is not None and math.isnan(ours_n) and ours_t is None, got)
        elif writer.kind in ("num", "formula"):
            if later:
                documented(rc, "first writer: an earlier number stays",
                           ours_n is not None and same_double(ours_n, writer.value) and
                           ours_t is None, "%s, the first record holds %s" % (got, show(writer.value)))
            else:
                mismatch(rc, "%s from %s; %s" % (says, writer.name, got))
        elif later:
            held = writer.text if writer.kind == "label" else cut(stream.stored_string(writer.index))
            documented(rc, "first writer: an earlier text stays",
                       ours_t == held and (ours_n is None or math.isnan(ours_n)),
                       "%s, the first record holds %s" % (got, show(held)))
        elif writer.kind == "label" and writer.count > 255 and expected is not None:
            documented(rc, "LABEL of more than 255 characters: cut to 255",
                       ours_t == cut(expected[:255]), got)
        else:
            mismatch(rc, "%s from %s; %s" % (says, writer.name, got))


def check_file(args):
    name, path, cellsift, max_report, container = args
    try:
        return FileCheck(name, path, cellsift, max_report, container).run()
    except Exception as e:  # a fault of this script: report it as a failure, with the place
        return {"name": name, "problems": [script_error(e)],
                "sheets": 0, "compared": 0, "documented": collections.Counter(),
                "equal": collections.Counter()}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--cellsift", required=True, help="the cellsift command")
    parser.add_argument("--corpus", required=True, help="folder of NAME.biff streams")
    parser.add_argument("--plugin", help="the plug-in for cellsift to load (default: its own)")
    parser.add_argument("--jobs", type=int, default=0, help="parallel files (default: CPUs)")
    parser.add_argument("--only", default="", help="only files whose name holds this text")
    parser.add_argument("--max-report", type=int, default=10, help="cell mismatches shown per sheet")
    parser.add_argument("--verbose", action="store_true", help="a line per file")
    args = parser.parse_args()

    names = corpus_streams(args.corpus, args.cellsift, args.only)
    if not isinstance(names, list):
        return names
    command = [os.path.abspath(args.cellsift)]
    if args.plugin:
        command += ["--plugin", os.path.abspath(args.plugin)]
    containers = container_files(args.corpus)
    work = [(n, os.path.join(args.corpus, n), command, args.max_report, containers.get(n))
            for n in names]
    results = run_parallel(check_file, work, args.jobs)

    results.sort(key=lambda r: r["name"])
    for r in results:
        if r["name"] in NAMED_FILES:
            what, count = NAMED_FILES[r["name"]]
            if r["equal"][what] != count:
                r["problems"].append("%d of '%s', %d expected (NAMED_FILES)" % (r["equal"][what], what, count))
    documented = collections.Counter()
    failed = 0
    for r in results:
        documented.update(r["documented"])
        if r["problems"]:
            failed += 1
            print("FAIL %s" % r["name"])
            for p in r["problems"]:
                print("  " + p)
        elif args.verbose:
            print("ok   %s: %d sheets, %d cells" % (r["name"], r["sheets"], r["compared"]))
    mismatches = sum(len(r["problems"]) for r in results)
    equal = collections.Counter()
    for r in results:
        equal.update(r["equal"])
    print("corpus: %d files, %d sheets, %d cells compared, %d mismatches"
          % (len(results), sum(r["sheets"] for r in results),
             sum(r["compared"] for r in results), mismatches))
    print("  %7d  numbers equal to xlrd's" % equal["number"])
    print("  %7d  texts equal to xlrd's" % equal["text"])
    print("  %7d  .xls compound files give the answers of their streams" % equal["container"])
    if documented:
        print("documented differences (each checked for what cellsift must hold instead):")
        for why, n in sorted(documented.items(), key=lambda kv: (-kv[1], kv[0])):
            print("  %7d  %s" % (n, why))
    print("%d passed, %d failed" % (len(results) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
