"""read_excel's other parameters (pandas.read_excel's every one) against pandas
with xlrd, on real workbooks and on one written by xlwt: the same frames (values,
dtypes, index, columns), or a refusal of the same exception type."""

import os

import fsspec
import pytest

import cellsift
from pandas_peer import CORPUS, frames, pandas  # the version check lifted

REAL = [
    f for f in ["mtcars.xls", "sample.xls", "chinese-provinces.xls", "formats.xls"] if os.path.isfile(os.path.join(CORPUS, f))
]

# Parameters that name no column: for every workbook.
ANY = [
    {"dtype": str},
    {"dtype": object, "header": None},
    {"converters": {0: str, 1: lambda v: f"<{v}>"}},
    {"na_values": [0, 1, "Anhui", "Pass"]},
    {"na_values": ["x"], "keep_default_na": False},
    {"keep_default_na": False},
    {"na_filter": False},
    {"true_values": ["Pass", 1], "false_values": ["Fail", 0]},
    {"parse_dates": [0]},
    {"parse_dates": True, "index_col": 0},
    {"thousands": ","},
    {"decimal": ","},
    {"comment": "a"},
    {"skipfooter": 2},
    {"skipfooter": 1, "skiprows": [1]},
    {"verbose": True},
    {"mangle_dupe_cols": True},
    {"convert_float": False},
    {"squeeze": True, "usecols": [0]},
    {"engine": "xlrd"},
    {"engine": None, "dtype": {0: "float64"}},  # a dtype by name that names no column
    {"skiprows": lambda r: r % 3 == 1, "nrows": 5, "na_values": [2]},
    # Refused by both:
    {"mangle_dupe_cols": False},
    {"skipfooter": 1, "nrows": 2},
    {"skipfooter": -1},
    {"engine": "nothing"},
    {"dtype": int},
    {"thousands": ",", "decimal": ","},
]

# On the written workbook, by its columns' names.
MIXED = [
    {"dtype": {"id": "float64", "label": "category"}},
    {"converters": {"price": lambda v: v * 2, "label": str.upper}},
    {"na_values": {"label": ["Data-1"], "id": [2]}},
    {"na_values": {"label": ["Data-1"]}, "keep_default_na": False},
    {"parse_dates": ["id"]},
    {"parse_dates": {"both": ["when", "stamp"]}},
    {"parse_dates": [["when", "time"]]},
    {"parse_dates": ["label"], "date_parser": lambda v: pandas.to_datetime(v, errors="coerce")},
    {"true_values": ["Data-2"], "false_values": ["Data-4", "Data-5"], "usecols": "F"},
    {"dtype": {"flag": int}, "index_col": "label"},
    {"converters": {"nothing": str}},
]


def theirs(path, **kwargs):
    kwargs = dict(kwargs)
    if kwargs.get("engine") in (None, "cellsift"):
        kwargs["engine"] = "xlrd"
    return pandas.read_excel(path, **kwargs)


def assert_same(path, kwargs):
    ours, peer = frames(cellsift.read_excel, path, kwargs), frames(theirs, path, kwargs)
    if isinstance(peer, Exception):
        assert type(ours) is type(peer), f"pandas raises {peer!r}, cellsift gives {ours!r}"
        return
    assert not isinstance(ours, Exception), repr(ours)
    if isinstance(peer, pandas.Series):
        pandas.testing.assert_series_equal(ours, peer, check_exact=True)
    else:
        pandas.testing.assert_frame_equal(ours, peer, check_exact=True)


@pytest.mark.skipif(not REAL, reason=f"no corpus at {CORPUS}")
@pytest.mark.parametrize("kwargs", ANY, ids=[str(p) for p in ANY])
def test_parameters_on_real_workbooks_as_pandas_with_xlrd(kwargs):
    for name in REAL:
        assert_same(os.path.join(CORPUS, name), kwargs)


@pytest.mark.parametrize("kwargs", ANY + MIXED, ids=[str(p) for p in ANY + MIXED])
def test_parameters_on_a_written_workbook_as_pandas_with_xlrd(mixed_path, kwargs):
    assert_same(mixed_path, kwargs)


def test_engines_and_their_keywords(mixed_path):
    expected = pandas.read_excel(mixed_path, engine="xlrd")
    for engine in [None, "xlrd", "cellsift"]:
        pandas.testing.assert_frame_equal(cellsift.read_excel(mixed_path, engine=engine), expected)
    kept = cellsift.read_excel(mixed_path, engine_kwargs={"on_demand": True, "ragged_rows": True})
    pandas.testing.assert_frame_equal(kept, expected)
    with pytest.raises(ValueError, match="openpyxl"):
        cellsift.read_excel(mixed_path, engine="openpyxl")
    with pytest.raises(TypeError, match="no_such"):
        cellsift.read_excel(mixed_path, engine_kwargs={"no_such": 1})
    with pytest.raises(TypeError, match="no_such"):
        cellsift.read_excel(mixed_path, no_such=1)


def test_pandas_2_parameters_at_their_defaults(mixed_path):
    expected = pandas.read_excel(mixed_path, engine="xlrd")
    pandas.testing.assert_frame_equal(cellsift.read_excel(mixed_path, date_format=None, dtype_backend=None), expected)
    if pandas.__version__.startswith("1."):
        with pytest.raises(TypeError, match="pandas 2"):
            cellsift.read_excel(mixed_path, date_format="%Y")


def test_storage_options_open_the_store(mixed_path, mixed_xls):
    url = "memory://cellsift-parameters/mixed.xls"
    with fsspec.open(url, "wb") as f:
        f.write(mixed_xls)
    expected = pandas.read_excel(mixed_path, engine="xlrd")
    for options in [None, {}, {"auto_mkdir": False}]:
        pandas.testing.assert_frame_equal(cellsift.read_excel(url, storage_options=options), expected)
    with pytest.raises(ValueError):
        pandas.read_excel(mixed_path, engine="xlrd", storage_options={"a": 1})
    with pytest.raises(ValueError, match="storage_options"):
        cellsift.read_excel(mixed_path, storage_options={"a": 1})
