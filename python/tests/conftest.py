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
