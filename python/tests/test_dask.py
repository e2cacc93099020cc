"""cellsift.dask.read_excel: a Dask DataFrame over a folder of workbooks, one
partition a file, on the synchronous, threaded and process schedulers and on a
distributed LocalCluster of worker processes; fsspec's stores; the errors."""

import datetime
import os
import pathlib
import re
import subprocess
import sys

import pandas
import pytest

import cellsift
from conftest import workbook_bytes

try:
    import dask
    import dask.dataframe  # noqa: F401
    import fsspec

    import cellsift.dask

    missing = None
except ImportError as error:  # CI installs them: python3-dask, python3-fsspec
    missing = f"dask or fsspec cannot be imported ({error})"
try:
    import distributed
except ImportError as error:  # CI installs it: python3-distributed
    distributed = None
    missing_distributed = f"distributed cannot be imported ({error})"

needs_dask = pytest.mark.skipif(missing is not None, reason=missing or "")
needs_distributed = pytest.mark.skipif(
    missing is not None or distributed is None, reason=missing or (distributed is None and missing_distributed) or ""
)

ROWS = [3, 6, 1, 9, 4]  # each file's data rows: partitions of different lengths


def fill_report(number, columns=("id", "price", "when", "label", "flag")):
    """A sheet "Data" of a report: `columns` over ROWS[number] rows, the values
    the file's own; a second sheet "Notes" of other columns."""
    import xlwt

    date = xlwt.easyxf(num_format_str="YYYY-MM-DD")

    def fill(name, sheet):
        if name == "Notes":
            sheet.write(0, 0, "note")
            sheet.write(0, 1, "count")
            sheet.write(1, 0, f"file {number}")
            sheet.write(1, 1, number)
            return
        values = {
            "id": lambda r: number * 100 + r,
            "price": lambda r: r * 1.5 + number / 4,
            "label": lambda r: f"f{number}-r{r}",
            "flag": lambda r: (r + number) % 2 == 0,
            "extra": lambda r: r,
        }
        for c, title in enumerate(columns):
            sheet.write(0, c, title)
            for r in range(1, ROWS[number] + 1):
                if title == "when":
                    sheet.write(r, c, datetime.date(2020 + number, 1, r), date)
                else:
                    sheet.write(r, c, values[title](r))

    return workbook_bytes(fill, sheets=("Data", "Notes"))


@pytest.fixture(scope="module")
def folder(tmp_path_factory):
    """Five reports in a folder, named so that the glob's order is the files' order."""
    where = tmp_path_factory.mktemp("reports")
    for number in range(len(ROWS)):
        (where / f"report-{number:02}.xls").write_bytes(fill_report(number))
    (where / "readme.txt").write_text("not a workbook, not matched by the glob")
    return where


def files_of(folder):
    return sorted(str(p) for p in folder.glob("*.xls"))


def concatenated(paths, **kwargs):
    """What the Dask frame must compute to: pandas.concat of each file's frame, in order."""
    return pandas.concat([cellsift.read_excel(p, **kwargs) for p in paths])


def test_importing_cellsift_does_not_import_dask(tmp_path):
    """`import cellsift` leaves dask alone, and works where dask cannot be imported."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    run = [sys.executable, "-c"]
    lazy = "import sys, cellsift; print(sorted(m for m in ('dask', 'distributed', 'fsspec') if m in sys.modules))"
    assert subprocess.run(run + [lazy], env=env, cwd=tmp_path, capture_output=True, text=True, check=True).stdout == "[]\n"
    blocked = (
        "import sys; sys.modules['dask'] = None\n"
        "import cellsift\n"
        "assert cellsift.read_excel\n"
        "try:\n"
        "    cellsift.dask\n"
        "except ImportError as error:\n"
        "    print(error)\n"
    )
    out = subprocess.run(run + [blocked], env=env, cwd=tmp_path, capture_output=True, text=True, check=True).stdout
    assert "cellsift.dask needs dask" in out and "python3-dask" in out
    with pytest.raises(AttributeError):
        cellsift.no_such_thing


@needs_dask
def test_cellsift_dask_is_reached_from_cellsift():
    assert cellsift.dask.read_excel is sys.modules["cellsift.dask"].read_excel


@needs_dask
@pytest.mark.parametrize("scheduler", ["sync", "threads", "processes"])
def test_a_folder_on_dasks_local_schedulers(folder, scheduler):
    frame = cellsift.dask.read_excel(str(folder / "*.xls"))
    assert frame.npartitions == len(ROWS)
    assert frame.divisions == (None,) * (len(ROWS) + 1)
    expected = concatenated(files_of(folder))
    pandas.testing.assert_frame_equal(frame._meta, expected.iloc[:0])  # the first file's columns and dtypes
    assert [len(p) for p in dask.compute(*frame.to_delayed(), scheduler=scheduler)] == ROWS
    pandas.testing.assert_frame_equal(frame.compute(scheduler=scheduler), expected)


@needs_dask
@pytest.mark.parametrize(
    "kwargs",
    [
        {"sheet_name": "Notes"},
        {"sheet_name": 1},
        {"index_col": 0},
        {"header": None},
        {"usecols": "A:B", "skiprows": [2]},
        {"names": ["a", "b", "c", "d", "e"], "header": 0, "nrows": 2},
    ],
    ids=str,
)
def test_read_excels_parameters_go_to_every_file(folder, kwargs):
    paths = files_of(folder)
    frame = cellsift.dask.read_excel(paths, **kwargs)
    expected = concatenated(paths, **kwargs)
    pandas.testing.assert_frame_equal(frame._meta, expected.iloc[:0])
    pandas.testing.assert_frame_equal(frame.compute(scheduler="sync"), expected)


@needs_dask
def test_the_path_column_names_each_rows_file(folder):
    paths = files_of(folder)
    for option, column in [(True, "path"), ("source", "source")]:
        frame = cellsift.dask.read_excel(paths, include_path_column=option)
        assert list(frame.columns)[-1] == column
        assert list(frame._meta[column].cat.categories) == paths
        got = frame.compute(scheduler="sync")
        assert got[column].tolist() == [p for p, n in zip(paths, ROWS) for _ in range(n)]
        assert list(got[column].cat.categories) == paths
        pandas.testing.assert_frame_equal(got.drop(columns=column), concatenated(paths))
    with pytest.raises(ValueError, match="already has a column 'label'"):
        cellsift.dask.read_excel(paths, include_path_column="label")


@needs_dask
def test_fsspec_stores_memory_and_file_urls_and_path_objects(folder):
    paths = files_of(folder)
    store = fsspec.filesystem("memory")
    try:
        for path in paths:
            store.pipe(f"/cellsift-dask/{os.path.basename(path)}", open(path, "rb").read())
        expected = concatenated(paths)
        for urls in [
            "memory://cellsift-dask/*.xls",
            [f"memory://cellsift-dask/{os.path.basename(p)}" for p in paths],
            [f"file://{p}" for p in paths],
            [pathlib.Path(p) for p in paths],
        ]:
            frame = cellsift.dask.read_excel(urls)
            assert frame.npartitions == len(paths), urls
            # memory:// lives in this process: its threads read it, other processes cannot.
            pandas.testing.assert_frame_equal(frame.compute(scheduler="threads"), expected)
    finally:
        store.rm("/cellsift-dask", recursive=True)


@needs_dask
def test_what_cannot_be_one_table_is_refused_at_once(folder, tmp_path):
    paths = files_of(folder)
    for sheet_name, error in [(None, TypeError), (["Data", "Notes"], TypeError), (("Data",), TypeError), (1.0, TypeError)]:
        with pytest.raises(error, match="sheet"):
            cellsift.dask.read_excel(paths, sheet_name=sheet_name)
    for nothing in [str(tmp_path / "*.xls"), []]:
        with pytest.raises(FileNotFoundError, match="names no file"):
            cellsift.dask.read_excel(nothing)
    with pytest.raises(FileNotFoundError):
        cellsift.dask.read_excel(str(tmp_path / "absent.xls"))  # the first file is read for the meta
    with pytest.raises(ValueError, match="'Absent' not found"):  # as pandas says it
        cellsift.dask.read_excel(paths, sheet_name="Absent")
    with pytest.raises(TypeError, match="meta"):
        cellsift.dask.read_excel(paths, meta={"id": "int64"})


def odd_folder(tmp_path, odd):
    """Two good reports around an odd one (bytes), as paths in order."""
    paths = []
    for number, data in enumerate([fill_report(0), odd, fill_report(2)]):
        paths.append(str(tmp_path / f"book-{number}.xls"))
        with open(paths[-1], "wb") as f:
            f.write(data)
    return paths


@needs_dask
@pytest.mark.parametrize(
    "columns, what",
    [
        (("id", "price", "when", "label"), r"without \['flag'\]"),
        (("id", "price", "when", "label", "flag", "extra"), r"with \['extra'\] besides"),
        (("id", "when", "price", "label", "flag"), "in another order"),
    ],
    ids=["missing", "extra", "order"],
)
def test_a_file_whose_columns_differ_fails_naming_it(tmp_path, columns, what):
    paths = odd_folder(tmp_path, fill_report(1, columns))
    frame = cellsift.dask.read_excel(paths)  # made from the first file: no error yet
    with pytest.raises(ValueError, match=f"columns of {paths[1]} are not those of {paths[0]}: {what}"):
        frame.compute(scheduler="sync")
    # The partitions of the other files still read.
    assert len(frame.get_partition(2).compute(scheduler="sync")) == ROWS[2]
    with pytest.raises(ValueError, match=f"columns of {paths[1]} are not those of the meta given: {what}"):
        cellsift.dask.read_excel(paths, meta=frame._meta).compute(scheduler="sync")


@needs_dask
def test_dtypes_follow_the_first_file_or_fail_naming_it(tmp_path):
    """A gap makes a column of integers float64 in one file: refused against the
    first file's int64, read with a meta of float64; integers where the first
    has fractions become floats; a column of dates with no value in one file
    (float64 there) becomes NaT."""
    import xlwt

    def fill(gap=False, fraction=False, empty=False):
        def write(name, sheet):
            for c, title in enumerate(["id", "price", "when"]):
                sheet.write(0, c, title)
            for r in range(1, 4):
                if not (gap and r == 2):
                    sheet.write(r, 0, r)
                sheet.write(r, 1, r + (0.5 if fraction else 0))
                if not empty:
                    sheet.write(r, 2, datetime.date(2021, 2, r), xlwt.easyxf(num_format_str="YYYY-MM-DD"))

        return workbook_bytes(write)

    paths = [str(tmp_path / name) for name in ("a.xls", "b.xls", "c.xls")]
    for path, data in zip(paths, [fill(fraction=True), fill(gap=True, empty=True), fill()]):
        with open(path, "wb") as f:
            f.write(data)
    frame = cellsift.dask.read_excel(paths)
    assert list(map(str, frame.dtypes)) == ["int64", "float64", "datetime64[ns]"]
    with pytest.raises(ValueError, match=rf"dtypes of {paths[1]} .*'id' is float64 \(in {paths[0]}: int64\)"):
        frame.compute(scheduler="sync")
    meta = frame._meta.astype({"id": "float64"})
    got = cellsift.dask.read_excel(paths, meta=meta).compute(scheduler="sync")
    assert list(map(str, got.dtypes)) == ["float64", "float64", "datetime64[ns]"]
    assert got["when"].isna().tolist() == [False] * 3 + [True] * 3 + [False] * 3
    # pandas.concat would make "when" object (dates and floats): each file held to the meta instead.
    expected = pandas.concat([cellsift.read_excel(p).astype(dict(meta.dtypes)) for p in paths])
    pandas.testing.assert_frame_equal(got, expected)


@needs_dask
@pytest.mark.parametrize(
    "column, want, fits",
    [
        ([1, 2], "float64", True),
        ([1.5, 2.0], "int64", False),
        ([1.0, float("nan")], "int64", False),
        (["a", "b"], "float64", False),
        (["7", "8"], "int64", False),
        ([1, 2], "object", True),
        ([pandas.Timestamp("2020-01-01")], "object", True),
        ([float("nan"), float("nan")], "datetime64[ns]", True),
        ([float("nan")], "object", True),
        ([float("nan")], "bool", False),
        ([1.0], "datetime64[ns]", False),
        (pandas.Series([], dtype=object), "int64", True),  # a header alone
        (pandas.Series([], dtype=object), "bool", True),
        ([True, False], "int64", False),
        ([True, False], "float64", False),
    ],
)
def test_which_dtypes_are_taken_for_the_first_files(column, want, fits):
    frame = pandas.DataFrame({"c": column})
    meta = pandas.DataFrame({"c": pandas.Series([], dtype=want)})
    if fits:
        assert str(cellsift.dask._conformed(frame, meta, "b.xls", "a.xls").dtypes["c"]) == want
    else:
        with pytest.raises(ValueError, match=re.escape(f"'c' is {frame.dtypes['c']} (in a.xls: {want})")):
            cellsift.dask._conformed(frame, meta, "b.xls", "a.xls")


@needs_dask
def test_a_broken_file_fails_with_cellsifts_error_naming_it(tmp_path):
    paths = odd_folder(tmp_path, b"not a workbook at all, only text")
    with pytest.raises(cellsift.FormatError) as raised:
        cellsift.dask.read_excel(paths).compute(scheduler="sync")
    assert raised.value.identifier == "cellsift:notAWorkbook"
    assert f"in {paths[1]}" in "".join(getattr(raised.value, "__notes__", []))
    with pytest.raises(cellsift.FormatError) as raised:
        cellsift.dask.read_excel(paths[1:])  # the first file, read for the meta
    assert f"in {paths[1]}" in "".join(getattr(raised.value, "__notes__", []))


@needs_dask
def test_a_files_size_or_modification_time_alone_makes_new_tasks(tmp_path):
    paths = odd_folder(tmp_path, fill_report(1))
    before = cellsift.dask.read_excel(paths)
    stat = os.stat(paths[1])
    os.utime(paths[1], ns=(stat.st_atime_ns, stat.st_mtime_ns + 10**9))  # the same bytes, a later time
    touched = cellsift.dask.read_excel(paths)
    assert touched._name != before._name
    with open(paths[1], "wb") as f:
        f.write(fill_report(2))  # other cells, another size
    os.utime(paths[1], ns=(stat.st_atime_ns, stat.st_mtime_ns + 10**9))  # the time as it was just before
    rewritten = cellsift.dask.read_excel(paths)
    assert rewritten._name not in (before._name, touched._name)
    pandas.testing.assert_frame_equal(rewritten.compute(scheduler="sync"), concatenated(paths))


@needs_dask
def test_columns_reads_only_those_asked_in_their_order(tmp_path, monkeypatch):
    # The middle file lacks "price" and has "extra": read whole, it would fail; its "id" and "label" fit.
    paths = odd_folder(tmp_path, fill_report(1, ("label", "extra", "id")))
    asked = []
    reader = cellsift.dask._read_excel
    monkeypatch.setattr(cellsift.dask, "_read_excel", lambda *a, **k: asked.append(k.get("usecols")) or reader(*a, **k))
    for extra in [{}, {"meta": cellsift.read_excel(paths[0]).iloc[:0]}, {"include_path_column": True}]:
        frame = cellsift.dask.read_excel(paths, columns=["label", "id"], **extra)
        expected = concatenated(paths, usecols=["id", "label"])[["label", "id"]]
        if extra.get("include_path_column"):
            expected["path"] = pandas.Categorical([p for p in paths for _ in range(len(cellsift.read_excel(p)))], paths)
        pandas.testing.assert_frame_equal(frame._meta, expected.iloc[:0])
        pandas.testing.assert_frame_equal(frame.compute(scheduler="sync"), expected)
    assert asked and all(usecols == ["label", "id"] for usecols in asked)  # no file read whole
    with pytest.raises(ValueError, match=r"not found: \['price'\]") as raised:
        cellsift.dask.read_excel(paths, columns=["id", "price"]).compute(scheduler="sync")
    assert f"in {paths[1]}" in "".join(getattr(raised.value, "__notes__", []))
    with pytest.raises(TypeError, match="list of column names"):
        cellsift.dask.read_excel(paths, columns="id")
    with pytest.raises(TypeError, match="columns and usecols"):
        cellsift.dask.read_excel(paths, columns=["id"], usecols="A")


@pytest.fixture(scope="module")
def cluster_client():
    """A LocalCluster of two worker processes (a nanny each), one thread each, on
    the loopback, without dashboards."""
    cluster = distributed.LocalCluster(
        n_workers=2,
        threads_per_worker=1,
        processes=True,
        host="127.0.0.1",
        dashboard_address=None,
        memory_limit=0,
        silence_logs=40,
    )
    client = distributed.Client(cluster)
    yield client
    client.close()
    cluster.close()


@needs_distributed
def test_a_folder_on_a_local_cluster_of_worker_processes(cluster_client, folder):
    workers = cluster_client.run(os.getpid)
    assert len(workers) == 2 and os.getpid() not in workers.values()
    paths = files_of(folder)
    frame = cellsift.dask.read_excel(str(folder / "*.xls"), include_path_column=True)
    got = frame.compute()  # the client's scheduler: the cluster
    assert got["path"].tolist() == [p for p, n in zip(paths, ROWS) for _ in range(n)]
    pandas.testing.assert_frame_equal(got.drop(columns="path"), concatenated(paths))
    persisted = frame.persist()
    distributed.wait(persisted)
    held = cluster_client.has_what()
    assert sum(len(keys) for keys in held.values()) == len(ROWS)  # every partition on a worker
    # A computation over the partitions where they are.
    assert persisted.groupby("flag").id.sum().compute().to_dict() == concatenated(paths).groupby("flag").id.sum().to_dict()


@needs_distributed
def test_a_file_rewritten_since_an_earlier_read_is_read_anew(cluster_client, tmp_path):
    # The earlier frame held on the cluster keeps its tasks' results: a path alone would name them.
    paths = odd_folder(tmp_path, fill_report(1))
    held = cellsift.dask.read_excel(paths).persist()
    assert sorted(held["id"].compute()) == sorted(pandas.concat([cellsift.read_excel(p) for p in paths])["id"])
    with open(paths[1], "wb") as f:
        f.write(fill_report(2))  # its ids and rows are those of another file
    os.utime(paths[1], ns=(os.stat(paths[1]).st_mtime_ns + 10**9,) * 2)  # past a coarse clock's tick
    again = cellsift.dask.read_excel(paths).compute()
    assert sorted(again["id"]) == sorted(pandas.concat([cellsift.read_excel(p) for p in paths])["id"])
    del held


@needs_dask
def test_errors_come_back_from_the_cluster_naming_the_file(cluster_client, tmp_path):
    paths = odd_folder(tmp_path, fill_report(1, ("id", "price")))
    with pytest.raises(ValueError, match=f"columns of {paths[1]} are not those of {paths[0]}"):
        cellsift.dask.read_excel(paths).compute()
    paths = odd_folder(tmp_path, b"\xd0\xcf\x11\xe0 and nothing more")
    with pytest.raises(cellsift.FormatError) as raised:
        cellsift.dask.read_excel(paths).compute()
    assert raised.value.identifier and raised.value.message  # the attributes made it back
    assert f"in {paths[1]}" in "".join(getattr(raised.value, "__notes__", []))

