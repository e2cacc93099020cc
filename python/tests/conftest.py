"""Fixtures of the Python package's tests: small workbooks written by xlwt."""

import datetime
import io
import os
import sys

import pytest

sys.path.insert(0, os.path.dirname(__file__))


def workbook_bytes(fill, sheets=("Data",)):
    """An .xls workbook (BIFF8 in a compound file) from xlwt: fill(name, sheet) writes each sheet."""
    import xlwt

    book = xlwt.Workbook()
    for name in sheets:
        fill(name, book.add_sheet(name))
    out = io.BytesIO()
    book.save(out)
    return out.getvalue()


def fill_mixed(name, sheet):
    """A header row, then numbers, integral numbers, dates, times, texts, truth values, errors, gaps."""
    import xlwt

    date = xlwt.easyxf(num_format_str="YYYY-MM-DD")
    stamp = xlwt.easyxf(num_format_str="YYYY-MM-DD HH:MM:SS")
    clock = xlwt.easyxf(num_format_str="HH:MM:SS")
    for c, title in enumerate(["id", "price", "when", "stamp", "time", "label", "flag", "err", "gap"]):
        sheet.write(0, c, title)
    for r in range(1, 6):
        sheet.write(r, 0, r)  # integral: ints
        sheet.write(r, 1, r + 0.25)
        sheet.write(r, 2, datetime.date(2020, 1, r), date)
        sheet.write(r, 3, datetime.datetime(2021, 3, 4, 5, 6, r), stamp)
        sheet.write(r, 4, datetime.time(7, 8, r), clock)
        sheet.write(r, 5, f"{name}-{r}" if r != 3 else "")  # "": a blank cell
        sheet.write(r, 6, r % 2 == 0)
        sheet.row(r).set_cell_error(7, "#DIV/0!" if r % 2 else 0x2A)  # xlwt takes #N/A by its code
        if r != 4:
            sheet.write(r, 8, r * 10)  # a gap in row 4: NaN, floats


@pytest.fixture(scope="session")
def mixed_xls():
    return workbook_bytes(fill_mixed, sheets=("Data", "Second"))


@pytest.fixture(scope="session")
def mixed_path(tmp_path_factory, mixed_xls):
    path = tmp_path_factory.mktemp("books") / "mixed.xls"
    path.write_bytes(mixed_xls)
    return path


def fill_numeric(name, sheet):
    """Mostly numbers, as read_excel's column-by-column path reads them: integral
    columns with and without gaps, -0.0, large integral values, a repeated and a
    missing header name, a text and a date column among them."""
    import xlwt

    date = xlwt.easyxf(num_format_str="YYYY-MM-DD")
    for c, title in enumerate(["n", "n", "", "x", "neg", "big", "label", "when", "mixed", "last"]):
        if title:
            sheet.write(0, c, title)
    for r in range(1, 8):
        sheet.write(r, 0, r)
        sheet.write(r, 1, -r * 1000)
        if r != 5:
            sheet.write(r, 2, r)  # a gap: float64
        sheet.write(r, 3, r / 8)
        sheet.write(r, 4, 0.5 if r == 6 else -3.0 if r % 2 else 2.0)
        sheet.write(r, 5, 2.0**62 if r != 3 else 1e300)
        sheet.write(r, 6, f"t{r}")
        sheet.write(r, 7, r + 40000, date)
        sheet.write(r, 8, "7" if r == 2 else r)  # a text among numbers: pandas' own inference
        sheet.write(r, 9, r)


@pytest.fixture(scope="session")
def numeric_path(tmp_path_factory):
    path = tmp_path_factory.mktemp("books") / "numeric.xls"
    path.write_bytes(workbook_bytes(fill_numeric, sheets=("Numbers",)))
    return path


# The columns of fill_edges: (header, cells from row 1 on; None leaves a cell blank).
EDGE_COLUMNS = [
    ("ints and floats", [1, 2.5, 3, -4, 5]),
    ("ints with gaps", [1, None, 3, None, 5]),
    ("bools with a gap", [True, None, False, True, True]),
    (7, [10, 20, 30, 40, 50]),  # a number as the header
    ("dup", [1, 2, 3, 4, 5]),
    ("dup", ["a", "b", "c", "d", "e"]),
    (None, [1.5, 2.5, 3.5, 4.5, 5.5]),  # no header: "Unnamed: 6"
    ("all empty", [None, None, None, None, None]),
    ("clock", ["clock"] * 5),  # times of day alone, written below
    ("errors", ["#DIV/0!", 3, "#N/A", 4, "#REF!"]),
    ("missing words", ["a", "NA", "", "null", "b"]),
    ("number texts", ["1", "2.5", "", "-3", "1e3"]),
    ("a number text first", ["7", "x", "8", "y", "z"]),
    ("truth words", ["True", "false", "TRUE", "", "False"]),
    ("bools and ints", [True, 1, 0, False, 2]),
    ("negative zero", [-0.0, 1.5, -0.0, 2.0, 3.0]),
    ("negative zero ints", [-0.0, 1, 2, 3, 4]),
    ("past int64", [2.0**63, 1, 2, 3, 4]),
    ("dates", ["date", None, "date", "date", "date"]),
    ("texts and numbers", ["a", 1, 2.5, "b", 3]),
    ("missing words alone", ["NA", None, "", "n/a", "NULL"]),
    ("one value", [None, None, 9, None, None]),
]


def fill_edges(name, sheet):
    """A sheet whose every column is a case that pandas' type inference treats apart (EDGE_COLUMNS)."""
    import xlwt

    date = xlwt.easyxf(num_format_str="YYYY-MM-DD")
    clock = xlwt.easyxf(num_format_str="HH:MM:SS")
    errors = {"#DIV/0!": 0x07, "#N/A": 0x2A, "#REF!": 0x17}
    for c, (title, cells) in enumerate(EDGE_COLUMNS):
        if title is not None:
            sheet.write(0, c, title)
        for r, value in enumerate(cells, start=1):
            if value is None:
                continue
            if value == "clock":
                sheet.write(r, c, datetime.time(r, 30, 15), clock)
            elif value == "date":
                sheet.write(r, c, datetime.date(2024, 2, r), date)
            elif isinstance(value, str) and value in errors:
                sheet.row(r).set_cell_error(c, errors[value])
            else:
                sheet.write(r, c, value)


@pytest.fixture(scope="session")
def edges_path(tmp_path_factory):
    path = tmp_path_factory.mktemp("books") / "edges.xls"
    path.write_bytes(workbook_bytes(fill_edges, sheets=("Edges",)))
    return path
