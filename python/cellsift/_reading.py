"""The sheet list, a sheet's arrays and the exact call: cellsift's face over
_workbook, with a sheet's DataFrame from _pandas."""

import collections

import numpy

from . import _core
from ._errors import FormatError
from ._pandas import frame_of_sheet
from ._workbook import SheetArrays, _loaded, _names, _read, _stream


# A cell's note: its author (BIFF8; "" before) and its text.
Note = collections.namedtuple("Note", "author text")
# A hyperlink over `cells` (a range as Sheet.merged gives one): its kind ("url",
# "file", "email" or "place", a place in this workbook alone), the URL or file
# it leads to ("" for a place alone), the place in it ("Sheet2!A1"), the text
# shown and the tip, "" where the link gives none.
Link = collections.namedtuple("Link", "cells kind target place text tip")


class Sheet(SheetArrays):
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
    shown     object rows x cols, with read_sheet(..., shown=True): each cell's
              text as its number format shows it ("1,234.50", "12%",
              "295:12:00", "TRUE", "#N/A"; a text as it stands), None where
              empty; None when the sheet was read without shown
    dates     {(row, col): text} of the date cells, as the command writes them
              (ISO 8601; the serial number for one before 1900 or past 9999)
    errors    {(row, col): text} of the error cells ("#DIV/0!", ...)
              (dates and errors of the numbers and kinds the sheet holds when
              they are asked for: a ValueError when those differ in shape)

    What the sheet holds beyond its values, read with read_sheet(...,
    details=True) in the same walk as the cells (a sheet read without it
    raises ValueError for these):
    formulas    object rows x cols: a formula's text as the spreadsheet shows
                it ("=SUM(A1:B3)*2"; an array formula's or a data table's in
                braces, "{=A1:A3*2}"), None where the cell holds no formula
    formula_notes {(row, col): note} of the formulas given only as far as
                they could be read, and why
    merged      [(first_row, last_row + 1, first_col, last_col + 1)], as
                xlrd's merged_cells
    state       "visible", "hidden" or "very hidden"
    hidden_rows [row], hidden_cols [col]: from 0, ascending
    notes       {(row, col): Note(author, text)} (author "" before BIFF8)
    links       [Link(cells, kind, target, place, text, tip)]: cells a range
                as in merged; kind "url", "file", "email" or "place"
    """

    _forms = None  # dates and errors, of the arrays they were made of
    _formulas = None  # the formulas' array, made when first asked for

    def _detail(self, key, asked=None):
        if self._details is None:
            raise ValueError(f"Sheet.{asked or key} is read with read_sheet(..., details=True)")
        return self._details[key]

    @property
    def formulas(self):
        if self._formulas is None:
            made = numpy.full(self.shape, None, dtype=object)
            rows, cols = self.shape
            for row, col, text, _ in self._detail("formulas"):
                if row < rows and col < cols:
                    made[row, col] = text
            self._formulas = made
        return self._formulas

    @property
    def formula_notes(self):
        return {(r, c): note for r, c, _, note in self._detail("formulas", "formula_notes") if note is not None}

    @property
    def merged(self):
        return list(self._detail("merged"))

    @property
    def state(self):
        return self._detail("state")

    @property
    def hidden_rows(self):
        return list(self._detail("hidden_rows"))

    @property
    def hidden_cols(self):
        return list(self._detail("hidden_cols"))

    @property
    def notes(self):
        return {(r, c): Note(author, text) for r, c, author, text in self._detail("notes")}

    @property
    def links(self):
        return [Link(*link) for link in self._detail("links")]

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
        return frame_of_sheet(self, **kwargs)

    def __repr__(self):
        return f"<cellsift.Sheet {self.name!r} {self.shape[0]} x {self.shape[1]}>"


def sheet_names(source, *, allow_truncated=False, password=None):
    """The names of the workbook's sheets, in order.

    An encrypted workbook is read with the default password, else `password`;
    when neither opens it, FormatError with needs_password.

    A workbook whose globals the stream's end cuts raises FormatError; with
    allow_truncated, the names before the cut come with a TruncatedWarning."""
    return list(_names(_stream(source, password), True, allow_truncated)[0])


def read_sheet(source, sheet=0, *, allow_truncated=False, password=None, shown=False, details=False):
    """The sheet `sheet` (a name, or an index from 0) read completely: a Sheet.

    A sheet that the stream's end cuts (before its EOF record) raises
    FormatError; with allow_truncated, its cells before the cut come with a
    TruncatedWarning. An encrypted workbook: password, as sheet_names takes it.
    shown: Sheet.shown holds each cell's text as its format shows it.
    details=True reads, in the same walk, what the sheet holds beyond its
    values (Sheet.formulas, merged, state, hidden_rows, hidden_cols, notes,
    links); without it the reading keeps none of it and pays nothing for it."""
    return _read(
        _stream(source, password), sheet, allow_truncated=allow_truncated, make=Sheet, shown=shown, details=details
    )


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
    s = _loaded(stream)  # as it is stored: the exact reading decrypts nothing
    if isinstance(sheet, str):
        try:
            sheet = sheet.encode("cp1252")
        except UnicodeEncodeError:
            sheet = sheet.encode("utf-8")
    answer = _core.exact(s, sheet, outputs)
    if answer["raised"]:
        raise FormatError(answer["message"], answer["identifier"])
    return {"outputs": answer["outputs"], "console": answer["console"]}
