"""read_excel: the DataFrame of pandas.read_excel(engine="xlrd"), from cellsift's arrays.

pandas' own Excel reader and parser (header, names, index_col, usecols,
skiprows, nrows, type inference) run over stand-ins of the sheet's rows, which
give a row's values as pandas' xlrd engine would (dates as datetime, times of
day alone as datetime.time, truth values as bool, errors as NaN, integral
numbers as int, empty cells as "") when pandas reads one. The data rows that
pandas keeps are then taken column by column from the arrays: a column of
numbers alone as the int64 or float64 array that pandas' inference makes of
it, a column of texts alone as its str objects, any other column as the
object array of its cells' values, which pandas' inference reads.
"""

import datetime
import itertools
import re
import types

import numpy as np
from pandas import __version__ as pandas_version
from pandas._libs import lib
from pandas.io.excel import _base as _excel_base
from pandas.io.excel._base import BaseExcelReader
from pandas.io.parsers.python_parser import PythonParser
from pandas.io.parsers.readers import TextFileReader

from . import _core, _workbook
from ._workbook import KIND_BOOL, KIND_DATE, KIND_EMPTY, KIND_ERROR, KIND_NUMBER, KIND_TEXT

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


def _cells(kinds, numbers, texts, date1904, convert_float=True):
    """Cells (any shape) as an object array of the values pandas' xlrd engine gives them."""
    cells = np.full(kinds.shape, "", dtype=object)
    number = kinds == KIND_NUMBER
    if number.any():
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
    if text.any():
        cells[text] = texts[text]
    boolean = kinds == KIND_BOOL
    if boolean.any():
        cells[boolean] = [bool(v) for v in numbers[boolean]]
    cells[kinds == KIND_ERROR] = np.nan
    date = kinds == KIND_DATE
    if date.any():
        cache = {}
        forms = []
        for v in numbers[date].tolist():
            form = cache.get(v)
            if form is None:
                form = cache[v] = _datetime_of(v, date1904)
            forms.append(form)
        out = np.empty(len(forms), dtype=object)
        out[:] = forms
        cells[date] = out
    return cells


class _Table:
    """The cells of a sheet (trimmed as pandas' xlrd engine sees it), handed to
    pandas' parser row by row as _Row stand-ins and read back column by column."""

    def __init__(self, sheet, nrows, ncols, convert_float, shown=False):
        # A duration and an era date are what xlrd makes of them: a date or a number.
        kinds = sheet.kinds if sheet.clockless_kinds is None else sheet.clockless_kinds
        self.kinds = kinds[:nrows, :ncols]
        self.numbers = sheet.numbers[:nrows, :ncols]
        self.texts = sheet.texts[:nrows, :ncols]
        if shown:
            # Every cell as the text it shows.
            self.kinds = np.where(self.kinds != KIND_EMPTY, KIND_TEXT, KIND_EMPTY).astype(np.uint8)
            self.texts = sheet.shown[:nrows, :ncols]
        self.date1904 = sheet.date1904
        self.distinct_texts = sheet.distinct_texts
        self.convert_float = convert_float
        self.ncols = ncols
        self._values = {}  # column -> its cells' values (value())

    def row(self, i):
        return _cells(self.kinds[i], self.numbers[i], self.texts[i], self.date1904, self.convert_float).tolist()

    def value(self, i, j):
        """Cell (i, j)'s value; pandas reads an index column cell by cell: column j's values are made once."""
        column = self._values.get(j)
        if column is None:
            column = self._values[j] = self.cells(slice(None), j)
        return column[i]

    def cells(self, rows, j):
        """Column j over the rows `rows`, as pandas' xlrd engine gives its values."""
        return _cells(self.kinds[rows, j], self.numbers[rows, j], self.texts[rows, j], self.date1904, self.convert_float)

    def columns(self, rows):
        """The columns over the rows `rows` (positions), as pandas' parser would
        make them of the rows' lists (object arrays), but for a column of numbers
        alone: the array pandas' type inference makes of it, int64 or float64."""
        n = len(rows)
        if n and rows[-1] - rows[0] == n - 1 and (n == 1 or (np.diff(rows) == 1).all()):
            chosen = slice(int(rows[0]), int(rows[0]) + n)
        else:
            chosen = rows
        kinds = self.kinds[chosen]
        numbers = self.numbers[chosen]
        facts = _core.column_facts(kinds, numbers)
        of = facts["counts"]
        counts, empties, texts = of[:, KIND_NUMBER], of[:, KIND_EMPTY], of[:, KIND_TEXT]
        # Numbers alone (and empty cells), finite and within int64: pandas'
        # inference makes int64 of ints alone, float64 of floats or of gaps.
        numeric = (counts > 0) & (counts + empties == n) & facts["bounded"]
        integral = facts["integral"] & (counts == n)
        out = []
        for j in range(self.ncols):
            if numeric[j]:
                column = numbers[:, j]
                if not self.convert_float:
                    out.append(column.copy())
                elif integral[j]:
                    out.append(column.astype(np.int64))
                elif facts["negative_zero"][j]:
                    # An integral number went through int(): -0.0 is 0.0 (x + 0.0 is x, and 0.0 for -0.0).
                    out.append(column + 0.0)
                else:
                    out.append(column)  # the sheet's own numbers: the frame copies them into its block
            elif texts[j] + empties[j] == n:
                column = self.texts[chosen, j].copy()  # texts alone: None where empty
                if empties[j]:
                    column[kinds[:, j] == KIND_EMPTY] = ""
                out.append(column)
            else:
                out.append(_cells(kinds[:, j], numbers[:, j], self.texts[chosen, j], self.date1904, self.convert_float))
        self.texts_alone = (texts > 0) & (texts + empties == n)
        return out


class _Row(tuple):
    """A row of a _Table (the tuple (table, row)), as pandas' parser takes a
    row's list: its header rows are read through it, its data rows are taken by
    the table column by column. A tuple, made without Python code: a sheet has
    many rows."""

    # Set by pandas (index columns filled forward): changed, {column: value}.

    def _values(self):
        table, i = _parts(self)
        values = table.row(i)
        changed = getattr(self, "changed", None)
        if changed:
            for j, v in changed.items():
                values[j] = v
        return values

    def __len__(self):
        return _parts(self)[0].ncols

    def __iter__(self):
        return iter(self._values())

    def __getitem__(self, key):
        if isinstance(key, slice):
            return self._values()[key]
        table, i = _parts(self)
        j = range(table.ncols)[key]  # IndexError as a list's
        changed = getattr(self, "changed", None)
        if changed and j in changed:
            return changed[j]
        return table.value(i, j)

    def __setitem__(self, key, value):
        j = range(_parts(self)[0].ncols)[key]
        if getattr(self, "changed", None) is None:
            self.changed = {}
        self.changed[j] = value


def _parts(row):
    return tuple.__getitem__(row, slice(None))


def _rows_of(content):
    return np.fromiter(map(tuple.__getitem__, content, itertools.repeat(1)), dtype=np.intp, count=len(content))


class _Rows(list):
    """The rows of a sheet as pandas' Excel parser takes them (get_sheet_data's list), as _Row stand-ins."""


class _ColumnParser(PythonParser):
    """pandas' parser of lists of rows, over _Rows: every step is pandas' own but
    the one that turns the data rows into columns, which takes the table's
    columns, and the type inference of a column of numbers alone, which the
    table did (an int64 or float64 column is what pandas' inference keeps)."""

    def _rows_to_cols(self, content):
        table = _parts(content[0])[0] if content and type(content[0]) is _Row else None
        if table is None or set(map(type, content)) != {_Row} or not self._plain_inference():
            # A row that pandas replaced by a list of its own, or parameters
            # beyond read_excel's: every row as a list.
            return super()._rows_to_cols([list(r) if type(r) is _Row else r for r in content])
        col_len = self.num_original_columns
        if self._implicit_index:
            col_len += len(self.index_col)
        if table.ncols > col_len and self.index_col is not False and self.usecols is None:
            return super()._rows_to_cols([list(r) for r in content])  # rows too long: pandas says so
        rows = _rows_of(content)
        columns = table.columns(rows)
        self._typed = {id(c) for c in columns if c.dtype != object}
        self._texts = {id(c) for c, alone in zip(columns, table.texts_alone) if alone}
        self._table = table
        for position, r in enumerate(content):
            changed = getattr(r, "changed", None)
            if changed:
                for j, v in changed.items():
                    self._texts.discard(id(columns[j]))
                    if id(columns[j]) in self._typed:
                        columns[j] = table.cells(rows, j)  # the cells' own values, which pandas changes
                    columns[j][position] = v
        for _ in range(table.ncols, col_len):
            columns.append(np.full(len(content), None, dtype=object))  # rows padded as lib.to_object_array pads
        if self.usecols:
            if self._implicit_index:
                columns = [
                    a
                    for i, a in enumerate(columns)
                    if i < len(self.index_col) or i - len(self.index_col) in self._col_indices
                ]
            else:
                columns = [a for i, a in enumerate(columns) if i in self._col_indices]
        return columns

    def _plain_inference(self):
        """Whether pandas' inference is the one of read_excel's parameters, which
        the columns of numbers and of texts alone follow: "" among the missing
        values and no number but NaN, no converters, dtypes or truth words."""
        na, fna = self.na_values, self.na_fvalues
        if not self.na_filter or isinstance(na, dict) or isinstance(fna, dict) or "" not in na:
            return False
        if self.converters or self.dtype is not None or self.true_values or self.false_values:
            return False
        if self.parse_dates or self.thousands or self.comment or self.decimal != ".":
            return False  # pandas' dates of a column, or its numbers in texts: its own path
        if getattr(self, "dtype_backend", None) not in (None, lib.no_default):
            return False  # pandas 2's nullable or arrow columns
        return not any(not isinstance(v, str) and v == v for v in set(na) | set(fna))

    def _make_index(self, data, alldata, columns, indexnamerow=False):
        # An index keeps its array: a copy, not the sheet's own numbers.
        typed = getattr(self, "_typed", ())
        alldata = [a.copy() if id(a) in typed and a.base is not None else a for a in alldata]
        return super()._make_index(data, alldata, columns, indexnamerow)

    def _convert_to_ndarrays(self, dct, na_values, na_fvalues, verbose=False, converters=None, dtypes=None):
        typed = getattr(self, "_typed", None)
        if typed is None or converters or dtypes or not self.na_filter or isinstance(na_values, dict):
            return super()._convert_to_ndarrays(dct, na_values, na_fvalues, verbose, converters, dtypes)
        missing = set(na_values) | na_fvalues
        texts = self._texts
        if texts:
            # The workbook's texts that pandas takes for missing values, as the
            # very str objects of the columns (one for each distinct text).
            words = [t for t in self._table.distinct_texts if t in missing] + ([""] if "" in missing else [])
        result = {}
        for name, values in dct.items():
            if id(values) in typed:
                result[name] = values  # numbers: pandas' inference keeps them as they are
            elif id(values) in texts and _texts_stay(values, words):
                result[name] = values
            else:
                result.update(super()._convert_to_ndarrays({name: values}, na_values, na_fvalues, verbose))
        return result


_TRUTH_WORDS = frozenset(["True", "TRUE", "true", "False", "FALSE", "false"])


def _texts_stay(values, words):
    """Whether a column of texts alone (str, "" where empty) stays texts in
    pandas' inference, which then only puts NaN for its missing-value words;
    if so, puts them (in place). That is when the first text that is not such a
    word is not a number (pandas' numeric conversion stops there) nor a truth
    word (its truth-value conversion stops there too). `words` are the str
    objects of the missing-value words that the column may hold."""
    na = _core.same_objects(values, words)
    first = int(np.argmin(na))
    if na[first]:
        return False  # missing values alone: pandas makes them float NaN
    word = values[first]
    if word in _TRUTH_WORDS:
        return False
    try:
        lib.maybe_convert_numeric(np.array([word], dtype=object), set(), False)
    except (TypeError, ValueError):
        values[na] = np.nan
        return True
    return False


class _ColumnTextReader(TextFileReader):
    def _make_engine(self, f, engine="python"):
        return _ColumnParser(f, **self.options)


def _text_parser(*args, **kwds):
    """pandas' TextParser, over _Rows with _ColumnParser."""
    kwds["engine"] = "python"
    if args and isinstance(args[0], _Rows):
        return _ColumnTextReader(*args, **kwds)
    return TextFileReader(*args, **kwds)


# pandas' own BaseExcelReader.parse (header, names, index_col, usecols,
# skiprows, nrows, sheets), its TextParser the one above.
_parse = types.FunctionType(
    BaseExcelReader.parse.__code__,
    dict(vars(_excel_base), TextParser=_text_parser),
    "parse",
    BaseExcelReader.parse.__defaults__,
    BaseExcelReader.parse.__closure__,
)
_parse.__kwdefaults__ = BaseExcelReader.parse.__kwdefaults__


class _Book:
    def __init__(self, source, password=None):
        self.stream = _workbook._stream(source, password)
        self.names = list(_workbook._names(self.stream)[0])  # each sheet read says if it is cut


class _Reader(BaseExcelReader):
    """pandas' Excel reader over cellsift's reading of the workbook."""

    parse = _parse

    _shown = False

    def __init__(self, source, sheets_wanted=None, allow_truncated=False, password=None, shown=False):  # noqa
        self.book = _Book(source, password)
        self._shown = shown
        # Sheets still to be read; after the last, the stream is let go before
        # the frame is made (None: every sheet, so not known).
        self._sheets_wanted = sheets_wanted
        self._allow_truncated = allow_truncated

    def _read(self, sheet):
        read = _workbook._read(self.book.stream, sheet, self.book.names, self._allow_truncated, shown=self._shown)
        if self._sheets_wanted is not None:
            self._sheets_wanted -= 1
            if self._sheets_wanted == 0:
                self.book.stream = None
        return read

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
        return self._read(name)

    def get_sheet_by_index(self, index):
        self.raise_if_bad_sheet_by_index(index)
        return self._read(index)

    def get_sheet_data(self, sheet, convert_float, file_rows_needed=None):
        nrows, ncols = _core.used_extent(sheet.kinds)  # up to the last row and column that hold a value
        if file_rows_needed is not None:
            nrows = min(nrows, file_rows_needed)
        if nrows == 0 or ncols == 0:
            return []
        table = _Table(sheet, nrows, ncols, convert_float, self._shown)
        return _Rows(map(_Row, zip(itertools.repeat(table), range(nrows))))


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


# pandas.read_excel's parameters that its parse takes as they are (pandas 1.5's).
_PARSE_PARAMETERS = {
    "squeeze": None,
    "dtype": None,
    "converters": None,
    "true_values": None,
    "false_values": None,
    "na_values": None,
    "keep_default_na": True,
    "na_filter": True,
    "verbose": False,
    "parse_dates": False,
    "date_parser": None,
    "thousands": None,
    "decimal": ".",
    "comment": None,
    "skipfooter": 0,
    "convert_float": None,
    "mangle_dupe_cols": True,
}

# pandas' own Excel engines: not cellsift's, which reads .xls as xlrd does.
_OTHER_ENGINES = ("openpyxl", "odf", "pyxlsb")

# xlrd.open_workbook's keywords that leave the frame as it is.
_XLRD_KEYWORDS = frozenset(["logfile", "verbosity", "use_mmap", "on_demand", "ragged_rows", "formatting_info"])


def _opened(io, storage_options):
    """A URL's bytes, as pandas opens it: http(s) by urllib (storage_options its
    headers), any other protocol by fsspec (with storage_options); else `io` itself."""
    if not (isinstance(io, str) and re.match(r"^[A-Za-z][A-Za-z0-9+\-.]*://", io)):
        if storage_options:
            raise ValueError("storage_options passed with file object or non-fsspec file path")
        return io
    if re.match(r"^https?://", io, re.IGNORECASE):
        import urllib.request

        with urllib.request.urlopen(urllib.request.Request(io, headers=storage_options or {})) as f:
            return f.read()
    import fsspec

    with fsspec.open(io, "rb", **(storage_options or {})) as f:
        return f.read()


def _checked_engine(engine, engine_kwargs):
    if engine is not None and engine not in ("xlrd", "cellsift"):
        if engine in _OTHER_ENGINES:
            raise ValueError(f"read_excel: engine {engine!r} is not cellsift's, which reads .xls as engine='xlrd'")
        raise ValueError(f"Unknown engine: {engine}")
    unknown = sorted(set(engine_kwargs or {}) - _XLRD_KEYWORDS)
    if unknown:
        raise TypeError(f"open_workbook() got an unexpected keyword argument '{unknown[0]}'")


def _pandas2_parameters(date_format, dtype_backend):
    """pandas 2's date_format and dtype_backend: handed to pandas' parse where it takes them."""
    given = {}
    if date_format is not None:
        given["date_format"] = date_format
    if dtype_backend is not None and dtype_backend is not lib.no_default:
        given["dtype_backend"] = dtype_backend
    if given and "date_format" not in BaseExcelReader.parse.__code__.co_varnames:
        raise TypeError(f"read_excel: {', '.join(given)} needs pandas 2 (this is pandas {pandas_version})")
    return given


def read_excel(
    io, sheet_name=0, header=0, names=None, index_col=None, usecols=None, skiprows=None, nrows=None, *,
    engine=None, engine_kwargs=None, storage_options=None, date_format=None, dtype_backend=lib.no_default,
    allow_truncated=False, password=None, shown=False, **parameters
):
    """pandas.read_excel(io, ..., engine="xlrd") for these parameters, read by cellsift.

    sheet_name: a name, an index, a list of them (a dict of frames), or None
    (a dict of every sheet's frame). A sheet that the stream's end cuts raises
    FormatError; allow_truncated: its rows before the cut, with a TruncatedWarning.
    Every other parameter of pandas.read_excel too (dtype, converters,
    na_values, parse_dates, thousands, skipfooter, ...), as pandas' parse takes
    it; engine None, "xlrd" or "cellsift"; storage_options for a URL that
    fsspec opens.
    An encrypted workbook is read with the default password, else `password`
    (pandas' own has no such parameter); when neither opens it, FormatError with
    needs_password.
    shown (cellsift's, keyword only): every column as the texts its cells show
    through their number formats ("1,234.50", "12%", "295:12:00"), str (object
    columns), NaN where a cell is empty; the header too.
    """
    unknown = sorted(set(parameters) - set(_PARSE_PARAMETERS))
    if unknown:
        raise TypeError(f"read_excel() got an unexpected keyword argument '{unknown[0]}'")
    _checked_engine(engine, engine_kwargs)
    parameters.update(_pandas2_parameters(date_format, dtype_backend))
    if shown:
        parameters.setdefault("dtype", object)
    io = _opened(io, storage_options)
    one = sheet_name is not None and not isinstance(sheet_name, (list, tuple))
    return _Reader(io, 1 if one else None, allow_truncated, password, shown).parse(
        sheet_name=sheet_name,
        header=header,
        names=names,
        index_col=index_col,
        usecols=usecols,
        skiprows=skiprows,
        nrows=nrows,
        **parameters,
    )


def frame_of_sheet(sheet, header=0, names=None, index_col=None, usecols=None, skiprows=None, nrows=None):
    """The DataFrame of one Sheet, as read_excel gives it."""
    return _SheetReader(sheet).parse(
        sheet_name=0, header=header, names=names, index_col=index_col, usecols=usecols, skiprows=skiprows, nrows=nrows
    )
