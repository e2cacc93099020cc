"""read_excel: the DataFrame of pandas.read_excel(engine="xlrd"), from cellsift's arrays.

pandas' own Excel parser (header, names, index_col, usecols, skiprows, nrows)
runs over the rows that its xlrd engine would hand it: dates as datetime
(times of day alone as datetime.time), truth values as bool, errors as NaN,
integral numbers as int, empty cells as "".
"""

import datetime

import numpy as np
from pandas.io.excel._base import BaseExcelReader

from . import _reading
from ._reading import KIND_BOOL, KIND_DATE, KIND_ERROR, KIND_NUMBER, KIND_TEXT

_EPOCH_1904 = datetime.datetime(1904, 1, 1)
_EPOCH_1900 = datetime.datetime(1899, 12, 31)
_EPOCH_1900_LEAP = datetime.datetime(1899, 12, 30)  # past 1900-02-28: Excel counts a 29th of February


def _datetime_of(serial, date1904):
    """A date cell as pandas' xlrd engine turns it (its xlrd's xldate_as_datetime)."""
    if date1904:
        epoch = _EPOCH_1904
    else:
        epoch = _EPOCH_1900 if serial < 60 else _EPOCH_1900_LEAP
    try:
        days = int(serial)
        seconds, milliseconds = divmod(int(round((serial - days) * 86400000.0)), 1000)
        value = epoch + datetime.timedelta(days, seconds, 0, milliseconds)
    except OverflowError:
        return serial
    if (not date1904 and value.timetuple()[0:3] == (1899, 12, 31)) or (
        date1904 and value.timetuple()[0:3] == (1904, 1, 1)
    ):
        return datetime.time(value.hour, value.minute, value.second, value.microsecond)
    return value


def _trimmed(kinds):
    """The rows and columns up to the last that holds a value."""
    used = kinds != 0
    rows = np.flatnonzero(used.any(axis=1))
    cols = np.flatnonzero(used.any(axis=0))
    return (int(rows[-1]) + 1 if rows.size else 0), (int(cols[-1]) + 1 if cols.size else 0)


def sheet_rows(sheet, convert_float=True, rows_needed=None):
    """The sheet's cells as lists of Python values, row by row, as pandas' xlrd engine gives them."""
    nrows, ncols = _trimmed(sheet.kinds)
    if rows_needed is not None:
        nrows = min(nrows, rows_needed)
    if nrows == 0 or ncols == 0:
        return []
    kinds = np.ascontiguousarray(sheet.kinds[:nrows, :ncols])
    numbers = np.ascontiguousarray(sheet.numbers[:nrows, :ncols])
    cells = np.full((nrows, ncols), "", dtype=object)
    number = kinds == KIND_NUMBER
    values = numbers[number]
    if convert_float:
        integral = np.isfinite(values) & (values == np.floor(values))
        small = integral & (np.abs(values) < 2.0**63)
        out = np.empty(values.shape, dtype=object)
        out[:] = values.tolist()
        out[small] = values[small].astype(np.int64).tolist()
        big = integral & ~small
        out[big] = [int(v) for v in values[big]]
        cells[number] = out
    else:
        cells[number] = values.tolist()
    text = kinds == KIND_TEXT
    cells[text] = sheet.texts[:nrows, :ncols][text]
    boolean = kinds == KIND_BOOL
    cells[boolean] = [bool(v) for v in numbers[boolean]]
    cells[kinds == KIND_ERROR] = np.nan
    date = kinds == KIND_DATE
    if date.any():
        cache = {}
        forms = []
        for v in numbers[date].tolist():
            form = cache.get(v)
            if form is None:
                form = cache[v] = _datetime_of(v, sheet.date1904)
            forms.append(form)
        out = np.empty(len(forms), dtype=object)
        out[:] = forms
        cells[date] = out
    return cells.tolist()


class _Book:
    def __init__(self, source):
        self.stream = _reading._stream(source)
        self.names = _reading.sheet_names(self.stream)


class _Reader(BaseExcelReader):
    """pandas' Excel reader over cellsift's reading of the workbook."""

    def __init__(self, source):  # noqa: the base's file handles are not needed
        self.book = _Book(source)

    @property
    def _workbook_class(self):
        return _Book

    def load_workbook(self, filepath_or_buffer):
        return _Book(filepath_or_buffer)

    def close(self):
        pass

    @property
    def sheet_names(self):
        return list(self.book.names)

    def get_sheet_by_name(self, name):
        self.raise_if_bad_sheet_by_name(name)
        return _reading._read(self.book.stream, name, self.book.names)

    def get_sheet_by_index(self, index):
        self.raise_if_bad_sheet_by_index(index)
        return _reading._read(self.book.stream, index, self.book.names)

    def get_sheet_data(self, sheet, convert_float, file_rows_needed=None):
        return sheet_rows(sheet, convert_float, file_rows_needed)


def read_excel(io, sheet_name=0, header=0, names=None, index_col=None, usecols=None, skiprows=None, nrows=None):
    """pandas.read_excel(io, ..., engine="xlrd") for these parameters, read by cellsift.

    sheet_name: a name, an index, a list of them (a dict of frames), or None
    (a dict of every sheet's frame).
    """
    reader = _Reader(io)
    return reader.parse(
        sheet_name=sheet_name,
        header=header,
        names=names,
        index_col=index_col,
        usecols=usecols,
        skiprows=skiprows,
        nrows=nrows,
    )


class _SheetReader(_Reader):
    def __init__(self, sheet):
        self.book = None
        self._sheet = sheet

    @property
    def sheet_names(self):
        return [self._sheet.name]

    def get_sheet_by_name(self, name):
        self.raise_if_bad_sheet_by_name(name)
        return self._sheet

    def get_sheet_by_index(self, index):
        self.raise_if_bad_sheet_by_index(index)
        return self._sheet


def frame_of_sheet(sheet, header=0, names=None, index_col=None, usecols=None, skiprows=None, nrows=None):
    """The DataFrame of one Sheet, as read_excel gives it."""
    return _SheetReader(sheet).parse(
        sheet_name=0, header=header, names=names, index_col=index_col, usecols=usecols, skiprows=skiprows, nrows=nrows
    )
