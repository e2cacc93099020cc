"""Dask DataFrames over folders of .xls workbooks: one partition a file.

    import cellsift.dask
    frame = cellsift.dask.read_excel("exports/*.xls", sheet_name="Data")
    frame.groupby("region").total.sum().compute()

Each partition is one workbook's sheet, read on the worker by cellsift.read_excel
from the file's bytes (fsspec opens the file, so a path, a glob, or a URL of any
store fsspec knows will do). The columns and their dtypes, the frame's meta, are
the first file's, read when the frame is made; every other file must give the
same columns, in the same order. Importing this module imports dask; importing
cellsift alone does not.
"""

try:
    import dask
    import dask.dataframe as dd
    import fsspec
except ImportError as error:  # pragma: no cover - depends on the machine
    raise ImportError(
        f"cellsift.dask needs dask, dask.dataframe and fsspec ({error}); on Debian: "
        "apt-get install python3-dask python3-fsspec (python3-distributed for a cluster)"
    ) from error

import pandas
from pandas.api import types as _types

from ._pandas import read_excel as _read_excel
from ._workbook import sheet_key

__all__ = ["read_excel"]


def read_excel(
    paths, sheet_name=0, *, columns=None, meta=None, include_path_column=False, storage_options=None, **kwargs
):
    """A Dask DataFrame of one sheet of each workbook, one partition a file, in the paths' order.

    paths                a glob ("data/*.xls", "s3://bucket/2024-*.xls"), a path or URL
                         ("memory://book.xls", "file:///srv/book.xls"), or a list of them
                         (one store for all); a glob is expanded now, in sorted order
    sheet_name           the sheet of every file: a name or an index (from 0). Not a list
                         nor None: a Dask DataFrame is one table; make one a sheet
    columns              a list of column names: only these are read from each file
                         (cellsift.read_excel's usecols), in this order
    meta                 an empty DataFrame of the columns and dtypes to give, instead of
                         reading the first file for them
    include_path_column  True (a column "path") or a column name: each row's file, a
                         categorical of the files' paths
    storage_options      the store's options, for fsspec
    **kwargs             cellsift.read_excel's: header, names, index_col, usecols,
                         skiprows, nrows

    A file whose columns are not the first file's (names and order) fails the
    computation with a ValueError that names the file. Dtypes follow the first
    file: an integer column that another file gives as float (a gap, a
    fraction), or a text column where the first has numbers, fails likewise;
    pass meta with the dtype that holds both. Integers become floats, any
    column becomes object where meta has object, and a column with no value
    at all (a file of a header alone, an empty column) takes the dtype of
    meta. A file that cannot be read raises its own error (OSError,
    cellsift.FormatError ...) with a note naming it. The index is each file's
    own (a RangeIndex from 0 without index_col); the divisions are unknown.
    """
    if sheet_name is None or isinstance(sheet_name, (list, tuple)):
        raise TypeError(
            "cellsift.dask.read_excel reads one sheet of each file into one table: sheet_name is a name "
            f"or an index, not {sheet_name!r}; make one frame a sheet"
        )
    sheet_name = sheet_key(sheet_name)  # a str or an int (of any integral number), else TypeError
    if columns is not None:
        if isinstance(columns, (str, bytes)) or not hasattr(columns, "__iter__"):
            raise TypeError(f"columns is a list of column names, not {columns!r}")
        if "usecols" in kwargs:
            raise TypeError("columns and usecols both choose the columns to read: pass one of them")
        columns = list(columns)
        kwargs = dict(kwargs, usecols=columns)
    if isinstance(paths, (list, tuple)) and not paths:
        raise FileNotFoundError("cellsift.dask.read_excel: an empty list names no file")
    fs, fs_token, found = fsspec.core.get_fs_token_paths(paths, mode="rb", storage_options=storage_options)
    if not found:
        raise FileNotFoundError(f"cellsift.dask.read_excel: {paths!r} names no file")
    found = list(found)
    path_column = None
    if include_path_column:
        path_column = "path" if include_path_column is True else include_path_column
    if meta is None:
        meta, origin = _read(fs, found[0], sheet_name, kwargs, columns).iloc[:0], found[0]
    elif not isinstance(meta, pandas.DataFrame):
        raise TypeError(f"meta is an empty pandas DataFrame, not {type(meta).__name__}")
    else:
        meta, origin = meta.iloc[:0], "the meta given"
        if columns is not None:
            meta = meta[[c for c in columns if c in meta.columns]]
    if path_column is not None:
        if path_column in meta.columns:
            raise ValueError(f"include_path_column: the sheet already has a column {path_column!r}")
        meta = meta.assign(**{path_column: pandas.Categorical([], categories=found)})
    reader = _FileReader(fs, sheet_name, kwargs, columns, meta, path_column, origin)
    # Each file's own key (its size and modification time, or the store's checksum) is part of the
    # token, as in Dask's own readers: a file changed since an earlier read is a new task, not the
    # result (or the error) that a scheduler may still hold for its path.
    files = [fs.ukey(path) for path in found]
    token = dask.base.tokenize(
        fs_token, found, files, sheet_name, sorted(kwargs.items(), key=str), columns, meta, path_column
    )
    return dd.from_map(reader, found, meta=meta, label="read-excel", token=token, enforce_metadata=False)


def _read(fs, path, sheet_name, kwargs, columns):
    """cellsift.read_excel of the file's bytes, its columns in the order asked; its error, if
    any, noted with the path."""
    try:
        with fs.open(path, "rb") as file:
            data = file.read()
        frame = _read_excel(data, sheet_name=sheet_name, **kwargs)
        if columns is not None:  # usecols gives the file's order; one taken as the index is not a column
            frame = frame[[c for c in columns if c in frame.columns]]
        return frame
    except Exception as error:
        if hasattr(error, "add_note"):
            error.add_note(f"cellsift.dask.read_excel: in {path}")
        raise


class _FileReader:
    """A partition: one file's sheet, held to the meta's columns and dtypes."""

    def __init__(self, fs, sheet_name, kwargs, columns, meta, path_column, origin):
        self.fs = fs
        self.sheet_name = sheet_name
        self.kwargs = kwargs
        self.columns = columns
        self.meta = meta
        self.path_column = path_column
        self.origin = origin  # where the meta came from: the first file, or the caller

    def __call__(self, path):
        frame = _read(self.fs, path, self.sheet_name, self.kwargs, self.columns)
        if self.path_column is not None:
            categories = self.meta[self.path_column].cat.categories
            frame[self.path_column] = pandas.Categorical([path] * len(frame), categories=categories)
        return _conformed(frame, self.meta, path, self.origin)


def _conformed(frame, meta, path, origin):
    """The frame with the meta's dtypes, or a ValueError naming the file and what differs."""
    ours, wanted = list(frame.columns), list(meta.columns)
    if ours != wanted:
        missing = [c for c in wanted if c not in ours]
        extra = [c for c in ours if c not in wanted]
        what = []
        if missing:
            what.append(f"without {missing}")
        if extra:
            what.append(f"with {extra} besides")
        if not what:
            what.append(f"in another order: {ours}")
        raise ValueError(
            f"cellsift.dask.read_excel: the columns of {path} are not those of {origin}: " + ", ".join(what)
        )
    casts, refused = {}, []
    for name, have, want in zip(ours, frame.dtypes, meta.dtypes):
        if have == want:
            continue
        if _castable(frame[name], have, want):
            casts[name] = want
        else:
            refused.append(f"{name!r} is {have} (in {origin}: {want})")
    if refused:
        raise ValueError(
            f"cellsift.dask.read_excel: the dtypes of {path} are not those of {origin}: "
            + "; ".join(refused)
            + ". Pass meta, an empty frame whose dtypes hold both (float64 for integers with gaps, object for mixed)"
        )
    return frame.astype(casts) if casts else frame


def _castable(column, have, want):
    if _types.is_object_dtype(want):
        return True
    if _types.is_float_dtype(want) and (_types.is_integer_dtype(have) or _types.is_unsigned_integer_dtype(have)):
        return True
    if len(column) == 0:
        return True  # a file of a header alone: its columns are object
    if isinstance(want, pandas.CategoricalDtype):
        return False
    # A column with no value at all (NaN through and through) fits any dtype that
    # has a missing value.
    missing_fits = _types.is_float_dtype(want) or _types.is_datetime64_any_dtype(want)
    return missing_fits and bool(column.isna().all())
