"""The sheet list, a sheet's arrays and the exact call, over cellsift._core."""

import operator
import os
import warnings

import numpy

from . import _core
from ._errors import FormatError, TruncatedWarning

# A cell's kind in Sheet.kinds (the core's CellKind).
KIND_EMPTY = _core.KIND_EMPTY  # 0: no value
KIND_NUMBER = _core.KIND_NUMBER  # 1: a number
KIND_DATE = _core.KIND_DATE  # 2: a date or time: its serial number in numbers
KIND_TEXT = _core.KIND_TEXT  # 3: a text, in texts
KIND_BOOL = _core.KIND_BOOL  # 4: a truth value: 1 or 0 in numbers
KIND_ERROR = _core.KIND_ERROR  # 5: an error: its code in numbers

# The name of the one sheet of a file without a sheet list (BIFF2-4 worksheets),
_SINGLE_SHEET_NAME = "Sheet 1"  # as xlrd names it


def _stream(source):
    """The workbook stream of a source (a _core.Stream passes as it is)."""
    if isinstance(source, _core.Stream):
        return source
    if isinstance(source, (bytes, bytearray, memoryview)):
        return _core.load_bytes(bytes(source))
    if isinstance(source, (str, os.PathLike)):
        return _core.load_path(source)  # the name's bytes, as open() takes them
    read = getattr(source, "read", None)
    if read is None:
        raise TypeError(f"cellsift reads a path, bytes or a binary file object, not {type(source).__name__}")
    data = read()
    if isinstance(data, str):
        raise TypeError("cellsift reads a binary file object; this one gives text")
    return _core.load_bytes(bytes(data))


def _raise(answer):
    raise FormatError(answer["message"], answer["identifier"], answer.get("encrypted", False))


def _check_cut(answer, sheet, allow_truncated):
    """A reading that the stream's end cut: FormatError, or with allow_truncated a
    TruncatedWarning. `sheet`: the sheet's name, or None for the sheet list."""
    if not answer.get("cut"):
        return
    if sheet is None:
        what = "the stream ends before the EOF record of the workbook's globals, and its sheet list may lack sheets"
    else:
        rows = answer["kinds"].shape[0]
        where = f"after row {rows}" if rows else "before its first row"
        what = f"sheet '{sheet}' stops {where}, where the stream ends before the sheet's EOF record"
    message = "the workbook is cut: " + what
    if not allow_truncated:
        raise FormatError(message, "cellsift:truncated")
    warnings.warn(message + "; what comes before the cut is given", TruncatedWarning, stacklevel=4)


class Sheet:
    """A sheet read completely.

    name      the sheet's name
    numbers   float64 rows x cols: a number, a date's serial number, 1/0 for a
              truth value, an error's code; NaN elsewhere (a Fortran-ordered
              view of the host's array, no copy)
    texts     object rows x cols: the text where the kind is KIND_TEXT, else None
    kinds     uint8 rows x cols, one KIND_* a cell
    date1904  the workbook counts days from 1904-01-01
    truncated the stream ends before the sheet's EOF record: the cells before
              the cut (read with allow_truncated=True)
    dates     {(row, col): text} of the date cells, as the command writes them
              (ISO 8601; the serial number for one before 1900 or past 9999)
    errors    {(row, col): text} of the error cells ("#DIV/0!", ...)
              (dates and errors of the numbers and kinds the sheet holds when
              they are asked for: a ValueError when those differ in shape)
    """

    def __init__(self, name, answer):
        self.name = name
        self.numbers = answer["numbers"]
        self.texts = answer["texts"]
        self.kinds = answer["kinds"]
        self.date1904 = answer["date1904"]
        self.biff_version = answer["biff_version"]
        self.code_page = answer["code_page"]
        self.distinct_texts = answer["distinct_texts"]  # each str of texts once
        self.truncated = answer.get("cut", False)
        self._forms = None

    @property
    def shape(self):
        return self.kinds.shape

    def _cell_forms(self):
        # Made once for the arrays and date system the sheet holds: another set in
        # their place (of another shape: a ValueError) is formed anew.
        held = (self.numbers, self.kinds, self.date1904)
        if self._forms is None or any(a is not b for a, b in zip(held, self._forms[0])):
            self._forms = (held, _core.format_cells(*held))
        return self._forms[1]

    @property
    def dates(self):
        return self._cell_forms()[0]

    @property
    def errors(self):
        return self._cell_forms()[1]

    def to_pandas(self, **kwargs):
        """The sheet as pandas.read_excel(engine="xlrd") gives it; kwargs as read_excel's."""
        from ._pandas import frame_of_sheet

        return frame_of_sheet(self, **kwargs)

    def __repr__(self):
        return f"<cellsift.Sheet {self.name!r} {self.shape[0]} x {self.shape[1]}>"


def _names(stream, check_cut=False, allow_truncated=False):
    answer = _core.complete(stream)
    if "message" in answer:
        _raise(answer)
    if "names" in answer:
        if check_cut:
            _check_cut(answer, None, allow_truncated)
        return answer["names"], None
    return [_SINGLE_SHEET_NAME], answer  # a file without a sheet list: its one sheet


def sheet_names(source, *, allow_truncated=False):
    """The names of the workbook's sheets, in order.

    A workbook whose globals the stream's end cuts raises FormatError; with
    allow_truncated, the names before the cut come with a TruncatedWarning."""
    return list(_names(_stream(source), True, allow_truncated)[0])


def sheet_key(sheet):
    """A sheet's name (str) or index (int: any integral number, numpy's too, as pandas takes them)."""
    if isinstance(sheet, str):
        return sheet
    if not isinstance(sheet, (bool, numpy.bool_)):
        try:
            return operator.index(sheet)
        except TypeError:
            pass
    raise TypeError(f"a sheet is a name or an index, not {type(sheet).__name__}")


def _read(stream, sheet, names=None, allow_truncated=False):
    if names is None:
        names, single = _names(stream)
    else:
        single = None
    sheet = sheet_key(sheet)
    # The sheet is read by its place in the list, whatever its name: empty, or
    # another sheet's too. A name is its first sheet's, as xlrd takes it.
    if isinstance(sheet, int):
        if not -len(names) <= sheet < len(names):
            raise IndexError(f"sheet index {sheet} out of range: the workbook has {len(names)} sheets")
        index = range(len(names))[sheet]
    else:
        if sheet not in names:
            raise KeyError(f"no sheet named {sheet!r}: the workbook has {names}")
        index = names.index(sheet)
    name = names[index]
    if len(names) == 1 and names[0] == _SINGLE_SHEET_NAME:
        if single is None:
            single = _core.complete(stream)
        if "numbers" in single:
            _check_cut(single, name, allow_truncated)
            return Sheet(name, single)
    answer = _core.complete(stream, index=index)
    if "message" in answer:
        _raise(answer)
    _check_cut(answer, name, allow_truncated)
    return Sheet(name, answer)


def read_sheet(source, sheet=0, *, allow_truncated=False):
    """The sheet `sheet` (a name, or an index from 0) read completely: a Sheet.

    A sheet that the stream's end cuts (before its EOF record) raises
    FormatError; with allow_truncated, its cells before the cut come with a
    TruncatedWarning."""
    return _read(_stream(source), sheet, allow_truncated=allow_truncated)


def exact_call(stream, sheet=None, outputs=2):
    """The plug-in's exact call (vokFunction) through the stand-in host.

    stream is a source as elsewhere (the workbook stream is taken out of a
    compound file); sheet the sheet's name (bytes as they stand; a str as
    Windows-1252 where it can be, else UTF-8), or None. Returns a dict:
    "outputs" (a float64 array for a double matrix, a list of rows of str/None
    for a cell matrix, bytes for characters) and "console" (what the plug-in
    printed, Latin-1). A refusal raises FormatError with its message and
    identifier.
    """
    s = _stream(stream)
    if isinstance(sheet, str):
        try:
            sheet = sheet.encode("cp1252")
        except UnicodeEncodeError:
            sheet = sheet.encode("utf-8")
    answer = _core.exact(s, sheet, outputs)
    if answer["raised"]:
        raise FormatError(answer["message"], answer["identifier"])
    return {"outputs": answer["outputs"], "console": answer["console"]}
