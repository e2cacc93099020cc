"""read_excel: the DataFrame of pandas.read_excel(engine="xlrd"), from cellsift's arrays.

pandas' own Excel parser (header, names, index_col, usecols, skiprows, nrows)
runs over the rows that its xlrd engine would hand it: dates as datetime
(times of day alone as datetime.time), truth values as bool, errors as NaN,
integral numbers as int, empty cells as "".
"""

import datetime

import numpy as np
from pandas import DataFrame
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
    nrows, ncols = sheet.kinds.shape if getattr(sheet, "whole", False) else _trimmed(sheet.kinds)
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


def _numeric_column(kinds, numbers):
    """A column below its header as pandas makes it when it holds numbers only
    (empty cells between them): int64 when every one is integral and none is
    empty, else float64 (an integral number went through int(): -0.0 is 0.0).
    None for any other column, which pandas' own parser reads."""
    if not ((kinds == KIND_NUMBER) | (kinds == 0)).all() or not (kinds == KIND_NUMBER).any():
        return None
    values = np.asarray(numbers, dtype=np.float64)
    number = kinds == KIND_NUMBER
    integral = values[number] == np.floor(values[number])
    if integral.all() and number.all():
        if not (np.abs(values) < 2.0**63).all():
            return None
        return values.astype(np.int64)
    out = values.copy()
    out[out == 0] = 0.0
    return out


def _fast_frame(sheet):
    """The frame of read_excel's default parameters (header=0, nothing else),
    its numbers' columns built from the arrays; pandas' parser reads the header
    (the column names) and the other columns. None where that path does not
    apply."""
    nrows, ncols = _trimmed(sheet.kinds)
    if nrows < 2 or ncols < 2:
        return None
    kinds = sheet.kinds[1:nrows, :ncols]
    numbers = sheet.numbers[1:nrows, :ncols]
    columns = {}
    others = []
    for j in range(ncols):
        column = _numeric_column(kinds[:, j], numbers[:, j])
        if column is None:
            others.append(j)
        else:
            columns[j] = column
    if len(columns) < ncols // 2:
        return None  # mostly texts, dates and such: pandas' parser alone
    # The names as pandas makes them from the header (a data row beside it keeps
    # the trailing unnamed columns).
    names = _SheetReader(_RowsOf(sheet, 0, 2, slice(0, ncols))).parse(sheet_name=0).columns
    if others:
        # Never one column alone: the parser drops a blank line of one column.
        chosen = others if len(others) > 1 else others + [next(iter(columns))]
        part = sheet_rows(_RowsOf(sheet, 0, nrows, chosen), True)
        part[0] = [f"c{j}" for j in chosen]
        parsed = _ListReader(part).parse(sheet_name=0)
        for j, name in zip(chosen, parsed.columns):
            if j not in columns:
                columns[j] = parsed[name].to_numpy()
    frame = DataFrame({j: columns[j] for j in range(ncols)})
    frame.columns = names
    return frame


class _RowsOf:
    """The rows first..last of some columns of a sheet (a slice or a list), as a Sheet to sheet_rows (whole: not trimmed)."""

    whole = True

    def __init__(self, sheet, first, last, columns):
        self.name = sheet.name
        self.kinds = sheet.kinds[first:last, columns]
        self.numbers = sheet.numbers[first:last, columns]
        self.texts = sheet.texts[first:last, columns]
        self.date1904 = sheet.date1904


class _ListReader(_Reader):
    """pandas' Excel parser over rows given as lists."""

    def __init__(self, rows):
        self.book = None
        self._rows = rows

    @property
    def sheet_names(self):
        return ["rows"]

    def get_sheet_by_index(self, index):
        return self._rows

    def get_sheet_data(self, sheet, convert_float, file_rows_needed=None):
        return sheet if file_rows_needed is None else sheet[:file_rows_needed]


def read_excel(io, sheet_name=0, header=0, names=None, index_col=None, usecols=None, skiprows=None, nrows=None):
    """pandas.read_excel(io, ..., engine="xlrd") for these parameters, read by cellsift.

    sheet_name: a name, an index, a list of them (a dict of frames), or None
    (a dict of every sheet's frame).
    """
    reader = _Reader(io)
    defaults = (
        isinstance(header, int)
        and not isinstance(header, bool)
        and header == 0
        and names is None
        and index_col is None
        and usecols is None
        and skiprows is None
        and nrows is None
    )
    if defaults:
        # The sheets as pandas' parse takes them: a list or None give a dict.
        if isinstance(sheet_name, list):
            wanted, as_dict = list(dict.fromkeys(sheet_name)), True
        elif sheet_name is None:
            wanted, as_dict = reader.sheet_names, True
        else:
            wanted, as_dict = [sheet_name], False
        output = {}
        for one in wanted:
            sheet = reader.get_sheet_by_name(one) if isinstance(one, str) else reader.get_sheet_by_index(one)
            frame = _fast_frame(sheet)
            output[one] = frame if frame is not None else _SheetReader(sheet).parse(sheet_name=0)
        return output if as_dict else output[wanted[0]]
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
