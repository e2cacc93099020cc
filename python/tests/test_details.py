"""What a sheet holds beyond its values (read_sheet(..., details=True)): on a
workbook that xlwt writes, and on the real corpus against xlrd with
formatting_info=True (merged cells, each sheet's state, hidden rows and
columns, notes, hyperlinks). Without ../shared/corpus/real the corpus test is
skipped."""

import os
import warnings

import numpy
import pytest

import cellsift
from conftest import workbook_bytes
from pandas_peer import CORPUS, corpus_files

FILES = corpus_files()


def fill_details(name, sheet):
    import xlwt

    if name == "Hidden":
        sheet.write(0, 0, "out of sight")
        sheet.visibility = 1
        return
    sheet.write(0, 0, 1)
    sheet.write(0, 1, 2.5)
    sheet.write(1, 0, xlwt.Formula("SUM(A1:B1)*2"))
    sheet.write(1, 1, xlwt.Formula('IF(Data!$A$1>0,"yes","no")'))
    sheet.write(1, 2, xlwt.Formula("(A1+B1)/-2"))
    sheet.write_merge(3, 4, 0, 2, "merged")
    sheet.write(6, 0, "a hidden row")
    sheet.row(6).hidden = True
    sheet.col(4).hidden = True


@pytest.fixture(scope="module")
def details_xls():
    return workbook_bytes(fill_details, sheets=("Data", "Hidden"))


def test_details_of_a_written_workbook(details_xls):
    sheet = cellsift.read_sheet(details_xls, "Data", details=True)
    assert sheet.formulas.dtype == object and sheet.formulas.shape == sheet.shape
    assert sheet.formulas[1, 0] == "=SUM(A1:B1)*2"
    assert sheet.formulas[1, 1] == '=IF(Data!$A$1>0,"yes","no")'
    assert sheet.formulas[1, 2] == "=(A1+B1)/-2"
    others = numpy.argwhere(sheet.formulas != None)  # noqa: E711 (elementwise)
    assert sorted(map(tuple, others)) == [(1, 0), (1, 1), (1, 2)]
    assert sheet.formula_notes == {}
    assert sheet.merged == [(3, 5, 0, 3)]
    assert sheet.state == "visible"
    assert sheet.hidden_rows == [6]
    assert sheet.hidden_cols == [4]
    assert sheet.notes == {} and sheet.links == []
    hidden = cellsift.read_sheet(details_xls, 1, details=True)
    assert hidden.state == "hidden"
    assert (hidden.formulas == None).all()  # noqa: E711


def test_details_are_read_only_when_asked_for(details_xls):
    sheet = cellsift.read_sheet(details_xls, "Data")
    for key in ("formulas", "formula_notes", "merged", "state", "hidden_rows", "hidden_cols", "notes", "links"):
        with pytest.raises(ValueError, match=rf"Sheet\.{key} is read with read_sheet\(\.\.\., details=True\)"):
            getattr(sheet, key)
    detailed = cellsift.read_sheet(details_xls, "Data", details=True)
    # The values are the same whichever way the sheet is read.
    assert numpy.array_equal(sheet.numbers, detailed.numbers, equal_nan=True)
    assert numpy.array_equal(sheet.kinds, detailed.kinds)
    assert (sheet.texts == detailed.texts).all()


def xlrd_details(sheet):
    """The features as Sheet gives them, from xlrd's sheet."""

    def text(value):
        return (value or "").rstrip("\0")

    return {
        "merged": sorted(sheet.merged_cells),
        "state": {0: "visible", 1: "hidden", 2: "very hidden"}[sheet.visibility],
        "hidden_rows": sorted(r for r, info in sheet.rowinfo_map.items() if info.hidden),
        "hidden_cols": sorted(c for c, info in sheet.colinfo_map.items() if info.hidden and c < 256),
        "notes": {
            (r, c): (note.author or "", note.text.replace("\r\n", "\n").replace("\r", "\n"))
            for (r, c), note in sheet.cell_note_map.items()
        },
        "links": sorted(
            ((h.frowx, h.lrowx + 1, h.fcolx, h.lcolx + 1), text(h.url_or_path), text(h.textmark), text(h.desc),
             text(h.quicktip))
            for h in sheet.hyperlink_list
        ),
    }


def ours(sheet):
    return {
        "merged": sorted(sheet.merged),
        "state": sheet.state,
        "hidden_rows": sheet.hidden_rows,
        "hidden_cols": sheet.hidden_cols,
        "notes": {cell: (note.author, note.text) for cell, note in sheet.notes.items()},
        "links": sorted((l.cells, l.target, l.place, l.text, l.tip) for l in sheet.links),
    }


@pytest.mark.skipif(not FILES, reason=f"no corpus at {CORPUS}")
def test_details_agree_with_xlrd_on_the_corpus():
    import xlrd

    compared, held, found = 0, set(), []
    for name in FILES:
        path = os.path.join(CORPUS, name)
        try:
            with open(os.devnull, "w") as quiet:
                book = xlrd.open_workbook(path, logfile=quiet, formatting_info=True)
        except Exception:  # noqa: xlrd refuses some files with formatting_info (BIFF2-4 XF layouts), or at all
            continue
        try:
            names = cellsift.sheet_names(path)
        except cellsift.FormatError:
            continue
        compared += 1
        # xlrd lists the worksheets alone: the sheets are paired by name (a
        # file without a sheet list has one, each naming it its own way).
        for i in range(book.nsheets):
            theirs_sheet = book.sheet_by_index(i)
            which = 0 if len(names) == 1 and book.nsheets == 1 else theirs_sheet.name
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                mine = ours(cellsift.read_sheet(path, which, details=True, allow_truncated=True))
            theirs = xlrd_details(theirs_sheet)
            for feature, value in theirs.items():
                if value and value != "visible":
                    held.add(feature)
                if mine[feature] != value:
                    found.append(f"{name} {theirs_sheet.name!r} {feature}: cellsift {mine[feature]!r}, xlrd {value!r}")
    assert not found, "\n".join(found[:20])
    assert compared > 0
    # The corpus holds each feature but hidden columns somewhere: the
    # comparison is not empty (the written workbook above hides a column).
    assert held >= {"merged", "state", "hidden_rows", "notes", "links"}, held
