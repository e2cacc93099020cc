"""The workbook's stream, its sheet list and a sheet's arrays, as cellsift._core
reads them: the ground that cellsift's faces (_reading, _pandas) stand on."""

import operator
import os
import warnings

import numpy

from . import _core
from ._errors import FormatError, TruncatedWarning

# A cell's kind in a sheet's kinds: the core's CellKind, as _core gives it.
KIND_EMPTY = _core.KIND_EMPTY  # no value
KIND_NUMBER = _core.KIND_NUMBER  # a number
KIND_DATE = _core.KIND_DATE  # a date or time: its serial number in numbers
KIND_TEXT = _core.KIND_TEXT  # a text, in texts
KIND_BOOL = _core.KIND_BOOL  # a truth value: 1 or 0 in numbers
KIND_ERROR = _core.KIND_ERROR  # an error: its code in numbers
KIND_DURATION = _core.KIND_DURATION  # elapsed time ([h]:mm:ss): its serial number (days) in numbers

# The name of the one sheet of a file without a sheet list (BIFF2-4 worksheets),
_SINGLE_SHEET_NAME = "Sheet 1"  # as xlrd names it


def _loaded(source):
    """The workbook stream of a source as it is stored (a _core.Stream passes as it is)."""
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


def _stream(source, password=None):
    """The workbook stream of a source, decrypted when it is encrypted: with the
    default password, else `password`; FormatError (needs_password) when
    neither opens it."""
    if password is not None and not isinstance(password, str):
        raise TypeError(f"a password is a str, not {type(password).__name__}")
    stream = _loaded(source)
    _core.decrypt(stream, password)
    return stream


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


class SheetArrays:
    """A sheet's arrays as _core gives them (cellsift.Sheet, for the user, is one)."""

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
        self._details = answer.get("details")  # read with details=True: _core's dict, else None
        self.shown = answer.get("shown")  # the texts as shown, where asked for
        # The kinds as pandas with xlrd sees them, where durations or era dates make them others.
        self.clockless_kinds = answer.get("clockless_kinds")

    @property
    def shape(self):
        return self.kinds.shape


def _names(stream, check_cut=False, allow_truncated=False):
    answer = _core.complete(stream)
    if "message" in answer:
        _raise(answer)
    if "names" in answer:
        if check_cut:
            _check_cut(answer, None, allow_truncated)
        return answer["names"], None
    return [_SINGLE_SHEET_NAME], answer  # a file without a sheet list: its one sheet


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


def _read(stream, sheet, names=None, allow_truncated=False, make=None, shown=False, details=False):
    """The sheet `sheet` (a name or an index) of the stream: make(name, answer),
    SheetArrays(name, answer) without `make`; with `shown`, its cells' texts as
    their formats show them too; with `details`, what the sheet holds beyond
    its values read in the same call (answer["details"])."""
    make = make or SheetArrays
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
        if single is None or shown or (details and "details" not in single):
            single = _core.complete(stream, shown=shown, details=details)
        if "numbers" in single:
            _check_cut(single, name, allow_truncated)
            return make(name, single)
    answer = _core.complete(stream, index=index, shown=shown, details=details)
    if "message" in answer:
        _raise(answer)
    _check_cut(answer, name, allow_truncated)
    return make(name, answer)
