"""cellsift: .xls workbooks (BIFF2-8) read by cellsift's C++ core.

    sheet_names(source)                the sheets' names
    read_sheet(source, sheet=0)        a sheet's arrays: numbers, texts, kinds (shown=True: the
                                       texts as shown too; details=True: its formulas, merged
                                       cells, state, hidden rows and columns, notes, links)
    read_excel(io, sheet_name=0, ...)  the DataFrame of pandas.read_excel(engine="xlrd")
    exact_call(stream, sheet=None, outputs=2)
                                       the plug-in's answer as its host gets it
    dask.read_excel(paths, sheet_name=0, ...)
                                       a Dask DataFrame, one partition a file
                                       (cellsift.dask: imported when asked for)

A source is a path (str or os.PathLike: its bytes are opened, as open() takes
them), bytes, or a binary file object, holding an .xls compound file or a bare
BIFF stream.
"""

from ._errors import FormatError, TruncatedWarning
from ._pandas import read_excel
from ._reading import Link, Note, Sheet, exact_call, read_sheet, sheet_names
from ._workbook import KIND_BOOL, KIND_DATE, KIND_DURATION, KIND_EMPTY, KIND_ERROR, KIND_NUMBER, KIND_TEXT

__all__ = [
    "FormatError",
    "KIND_BOOL",
    "KIND_DATE",
    "KIND_DURATION",
    "KIND_EMPTY",
    "KIND_ERROR",
    "KIND_NUMBER",
    "KIND_TEXT",
    "Link",
    "Note",
    "Sheet",
    "TruncatedWarning",
    "exact_call",
    "read_excel",
    "read_sheet",
    "sheet_names",
]


def __getattr__(name):
    # cellsift.dask (Dask DataFrames over folders of workbooks) imports dask: it
    # is imported when it is first asked for, not with cellsift.
    if name == "dask":
        import importlib

        return importlib.import_module(".dask", __name__)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
