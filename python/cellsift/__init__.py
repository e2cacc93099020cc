"""cellsift: .xls workbooks (BIFF2-8) read by cellsift's C++ core.

    sheet_names(source)                the sheets' names
    read_sheet(source, sheet=0)        a sheet's arrays: numbers, texts, kinds
    read_excel(io, sheet_name=0, ...)  the DataFrame of pandas.read_excel(engine="xlrd")
    exact_call(stream, sheet=None, outputs=2)
                                       the plug-in's answer as its host gets it

A source is a path (str or os.PathLike), bytes, or a binary file object,
holding an .xls compound file or a bare BIFF stream.
"""

from ._errors import FormatError
from ._reading import (
    KIND_BOOL,
    KIND_DATE,
    KIND_EMPTY,
    KIND_ERROR,
    KIND_NUMBER,
    KIND_TEXT,
    Sheet,
    exact_call,
    read_sheet,
    sheet_names,
)
from ._pandas import read_excel

__all__ = [
    "FormatError",
    "KIND_BOOL",
    "KIND_DATE",
    "KIND_EMPTY",
    "KIND_ERROR",
    "KIND_NUMBER",
    "KIND_TEXT",
    "Sheet",
    "exact_call",
    "read_excel",
    "read_sheet",
    "sheet_names",
]
