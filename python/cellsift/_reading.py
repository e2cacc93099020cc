"""The sheet list, a sheet's arrays and the exact call, over cellsift._core."""

import operator
import os

import numpy

from . import _core
from ._errors import FormatError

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


class Sheet:
    """A sheet read completely.

    name      the sheet's name
    numbers   float64 rows x cols: a number, a date's serial number, 1/0 for a
              truth value, an error's code; NaN elsewhere (a Fortran-ordered
              view of the host's array, no copy)
    texts     object rows x cols: the text where the kind is KIND_TEXT, else None
    kinds     uint8 rows x cols, one KIND_* a cell
    date1904  the workbook counts days from 1904-01-01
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


def _names(stream):
    answer = _core.complete(stream)
    if "message" in answer:
        _raise(answer)
    if "names" in answer:
        return answer["names"], None
    return [_SINGLE_SHEET_NAME], answer  # a file without a sheet list: its one sheet


def sheet_names(source):
    """The names of the workbook's sheets, in order."""
    return list(_names(_stream(source))[0])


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


def _read(stream, sheet, names=None):
    if names is None:
        names, single = _names(stream)
    else:
        single = None
    sheet = sheet_key(sheet)
    if isinstance(sheet, int):
        if not -len(names) <= sheet < len(names):
            raise IndexError(f"sheet index {sheet} out of range: the workbook has {len(names)} sheets")
        name = names[sheet]
    else:
        if sheet not in names:
            raise KeyError(f"no sheet named {sheet!r}: the workbook has {names}")
        name = sheet
    if len(names) == 1 and names[0] == _SINGLE_SHEET_NAME:
        if single is None:
            single = _core.complete(stream)
        if "numbers" in single:
            return Sheet(name, single)
    answer = _core.complete(stream, name)
    if "message" in answer:
        _raise(answer)
    return Sheet(name, answer)


def read_sheet(source, sheet=0):
    """The sheet `sheet` (a name, or an index from 0) read completely: a Sheet."""
    return _read(_stream(source), sheet)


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
