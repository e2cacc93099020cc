"""read_excel against pandas with xlrd on columns that its type inference treats apart:
ints and floats, gaps, truth values, number headers, duplicate and missing names,
empty columns, times of day, errors, missing-value words, texts that are numbers."""

import io
import struct

import numpy as np
import pytest

import cellsift
from conftest import EDGE_COLUMNS, workbook_bytes
from pandas_peer import frames, pandas  # the version check lifted

WIDTH = len(EDGE_COLUMNS)

PARAMETERS = [
    {},
    {"header": None},
    {"header": 1},
    {"header": 2, "index_col": 0},
    {"header": [0, 1]},
    {"names": [f"c{j}" for j in range(WIDTH)]},
    {"names": ["first", "second"]},  # fewer names than columns: the first ones become the index
    {"names": [f"c{j}" for j in range(WIDTH + 2)]},  # more: columns of NaN
    {"index_col": 0},
    {"index_col": 3},
    {"index_col": [1, 10]},  # index columns with gaps: pandas fills them forward
    {"index_col": [7, 2], "header": None},
    {"usecols": [0, 2, 5, 13]},
    {"usecols": "B:D,K:M"},
    {"usecols": ["dup", "clock", "truth words"]},
    {"usecols": lambda name: isinstance(name, str) and "words" in name},
    {"usecols": [1, 10], "index_col": 0},
    {"skiprows": 2},
    {"skiprows": [1, 3]},
    {"skiprows": lambda r: r % 2 == 1},
    {"nrows": 1},
    {"nrows": 3, "skiprows": [2]},
    {"nrows": 0},
    {"skiprows": 2, "header": None, "nrows": 2},
    {"skiprows": 10},  # past the last row
]


@pytest.mark.parametrize("kwargs", PARAMETERS, ids=[str(p) for p in PARAMETERS])
def test_edge_columns_read_as_pandas_with_xlrd(edges_path, kwargs):
    ours = frames(cellsift.read_excel, edges_path, kwargs)
    theirs = frames(lambda p, **k: pandas.read_excel(p, engine="xlrd", **k), edges_path, kwargs)
    if isinstance(theirs, Exception):
        assert type(ours) is type(theirs) and str(ours) == str(theirs)
        return
    assert not isinstance(ours, Exception), repr(ours)
    pandas.testing.assert_frame_equal(ours, theirs, check_exact=True)
    assert list(ours.columns) == list(theirs.columns)  # the names' types too (7 stays an int)
    for name in ours.columns:
        a, b = ours[name], theirs[name]
        if not isinstance(a, pandas.Series):
            continue
        if a.dtype == object:
            assert [type(v) for v in a] == [type(v) for v in b], name
        elif a.dtype.kind == "f":
            assert (np.signbit(a.to_numpy()) == np.signbit(b.to_numpy())).all(), name  # -0.0 is not 0.0


def test_each_edge_column_keeps_pandas_type(edges_path):
    ours = cellsift.read_excel(edges_path)
    types = dict(zip(ours.columns, map(str, ours.dtypes)))
    assert types["ints and floats"] == "float64" and types["ints with gaps"] == "float64"
    assert types[7] == "int64" and types["dup"] == "int64" and types["dup.1"] == "object"
    assert types["Unnamed: 6"] == "float64" and types["all empty"] == "float64"
    assert types["number texts"] == "float64" and types["truth words"] == "object"
    assert types["negative zero ints"] == "int64" and types["dates"] == "datetime64[ns]"
    assert ours["missing words"].isna().tolist() == [False, True, True, True, False]


def biff2_sheet(cells):
    """A bare BIFF2 worksheet stream of {(row, col): str or float}: LABEL and NUMBER records."""

    def record(rid, body):
        return struct.pack("<HH", rid, len(body)) + body

    out = record(0x0009, struct.pack("<HH", 0x0002, 0x0010)) + record(0x0042, struct.pack("<H", 1252))
    for (r, c), value in sorted(cells.items()):
        if isinstance(value, str):
            out += record(0x0004, struct.pack("<HH3sB", r, c, bytes(3), len(value)) + value.encode("cp1252"))
        else:
            out += record(0x0003, struct.pack("<HH3sd", r, c, bytes(3), value))
    return out + record(0x000A, b"")


def test_negative_zero_is_the_zero_of_an_int():
    # pandas' xlrd engine turns an integral number into an int: -0.0 becomes 0,
    # and 0.0 in a column of floats (xlwt cannot write -0.0: a hand-made stream).
    cells = {(0, 0): "gap", (0, 1): "full", (0, 2): "floats"}
    for r, (a, b, c) in enumerate([(-0.0, -0.0, -0.0), (None, 1.0, 0.5), (2.5, -0.0, -0.0)], start=1):
        cells.update({(r, j): v for j, v in enumerate([a, b, c]) if v is not None})
    stream = biff2_sheet(cells)
    ours = cellsift.read_excel(stream)
    theirs = pandas.read_excel(io.BytesIO(stream), engine="xlrd")
    pandas.testing.assert_frame_equal(ours, theirs, check_exact=True)
    assert list(map(str, ours.dtypes)) == ["float64", "int64", "float64"]
    for name in ["gap", "floats"]:
        assert not np.signbit(ours[name].to_numpy()).any()
        assert (np.signbit(ours[name].to_numpy()) == np.signbit(theirs[name].to_numpy())).all()


LONG = "a text longer than sixteen bytes"
TEXTS = ["", "b", LONG, LONG + "!", "Grüße, ½ €", "Grüße, ½ €" * 3, "b" * 16, "b" * 17]


def test_equal_texts_are_one_str(edges_path):
    def fill(name, sheet):
        for r in range(40):
            for c in range(3):
                sheet.write(r, c, TEXTS[(r * 3 + c) % len(TEXTS)])

    for source in [edges_path, workbook_bytes(fill)]:
        s = cellsift.read_sheet(source)
        texts = [t for t in s.texts.ravel().tolist() if t is not None]
        assert len(texts) > len(set(texts))
        assert len({id(t) for t in texts}) == len(set(texts))
        assert sorted(s.distinct_texts) == sorted(set(texts))
        assert {id(t) for t in s.distinct_texts} == {id(t) for t in texts}
    assert sorted(s.distinct_texts) == sorted(set(TEXTS) - {""})  # xlwt writes "" as a blank cell
    assert [s.texts[r, c] for r in range(3) for c in range(3)] == [TEXTS[i % len(TEXTS)] or None for i in range(9)]


@pytest.mark.parametrize("kwargs", [{}, {"index_col": 6}, {"index_col": [6, 0]}, {"header": None, "index_col": 6}])
def test_frames_share_no_memory_with_the_sheet(edges_path, kwargs):
    s = cellsift.read_sheet(edges_path)
    frame = s.to_pandas(**kwargs)
    arrays = [frame[c].to_numpy() for c in frame.columns] + [
        frame.index.get_level_values(i).to_numpy() for i in range(frame.index.nlevels)
    ]
    assert not any(np.shares_memory(a, s.numbers) for a in arrays if a.dtype != object)
    before = frame.copy()
    s.numbers[:] = -1.0
    pandas.testing.assert_frame_equal(frame, before)


# pandas' parse takes more than read_excel does; with these, the columns go
# through pandas' own path over lists of rows, and the frames stay pandas'.
OTHER_PARAMETERS = [
    {"na_values": [5, "a"]},  # a number among the missing values
    {"na_values": ["b"]},  # more missing words: the columns' own path
    {"keep_default_na": False},  # "" is a text, not a missing value
    {"na_filter": False},
    {"true_values": ["a"], "false_values": ["b"]},
    {"dtype": str},
    {"converters": {0: str}},
]


@pytest.mark.parametrize("kwargs", OTHER_PARAMETERS, ids=[str(p) for p in OTHER_PARAMETERS])
def test_pandas_parse_with_other_parameters(edges_path, kwargs):
    from cellsift._pandas import _Reader

    ours = frames(lambda p, **k: _Reader(p).parse(**k), edges_path, kwargs)
    theirs = frames(lambda p, **k: pandas.read_excel(p, engine="xlrd", **k), edges_path, kwargs)
    pandas.testing.assert_frame_equal(ours, theirs, check_exact=True)
