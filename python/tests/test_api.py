"""The package's calls: sources, sheets, arrays, kinds, forms, the exact call, the errors."""

import io
import math
import os
import pathlib
import struct
import threading

import numpy as np
import pytest

import cellsift
from cellsift import _core

from pandas_peer import pandas  # the version check lifted


def test_every_kind_of_source_gives_the_same_workbook(mixed_xls, mixed_path):
    sources = [str(mixed_path), pathlib.Path(mixed_path), mixed_xls, bytearray(mixed_xls), io.BytesIO(mixed_xls)]
    for source in sources:
        assert cellsift.sheet_names(source) == ["Data", "Second"], type(source)
    with open(mixed_path, "rb") as f:
        sheet = cellsift.read_sheet(f, "Second")
    assert sheet.name == "Second" and sheet.texts[1, 5] == "Second-1"


def test_a_path_is_its_bytes(tmp_path, mixed_xls, monkeypatch):
    # A name that is not UTF-8 (Latin-1's "café"), as a str (os.fsdecode's), a Path, or a PathLike of bytes.
    name = os.fsencode(tmp_path) + b"/caf\xe9.xls"
    with open(name, "wb") as f:
        f.write(mixed_xls)
    for source in [os.fsdecode(name), pathlib.Path(os.fsdecode(name)), _PathOfBytes(name)]:
        assert cellsift.sheet_names(source) == ["Data", "Second"], source
        assert cellsift.read_sheet(source, "Second").texts[1, 5] == "Second-1"
    missing = os.fsencode(tmp_path) + b"/none\xff.xls"
    with pytest.raises(FileNotFoundError) as raised:
        cellsift.read_sheet(os.fsdecode(missing))
    assert os.fsencode(str(raised.value)).endswith(b"cannot open " + missing + b": No such file or directory")
    # A NUL byte ends no name, here as for open(): the file before it is not read.
    for source in [os.fsdecode(name) + "\0.txt", pathlib.Path(os.fsdecode(name) + "\0"), _PathOfBytes(name + b"\0")]:
        with pytest.raises(ValueError, match="embedded null byte"):
            cellsift.sheet_names(source)
    # "-" is a file of that name, not the standard input that the command reads for it.
    monkeypatch.chdir(tmp_path)
    pathlib.Path("-").write_bytes(mixed_xls)
    assert cellsift.sheet_names("-") == ["Data", "Second"]


class _PathOfBytes:
    def __init__(self, path):
        self.path = path

    def __fspath__(self):
        return self.path


class _Index:
    def __index__(self):
        return 1


def test_a_sheet_by_name_or_index(mixed_path):
    # An index is any integral number, as pandas takes it: numpy's, or any with __index__.
    for which, name in [
        (0, "Data"),
        (1, "Second"),
        (-1, "Second"),
        ("Second", "Second"),
        (np.int64(1), "Second"),
        (np.uint8(0), "Data"),
        (np.intp(-2), "Data"),
        (_Index(), "Second"),
    ]:
        assert cellsift.read_sheet(mixed_path, which).name == name
        if not isinstance(which, _Index):  # pandas compares an index with its sheets' count
            pandas.testing.assert_frame_equal(
                cellsift.read_excel(mixed_path, sheet_name=which), cellsift.read_excel(mixed_path, sheet_name=name)
            )
    assert list(cellsift.read_excel(mixed_path, sheet_name=[np.int64(1), "Data"])) == [np.int64(1), "Data"]
    with pytest.raises(IndexError):
        cellsift.read_sheet(mixed_path, np.int64(2))
    with pytest.raises(KeyError):
        cellsift.read_sheet(mixed_path, "data")  # case counts
    for not_a_sheet in [1.0, np.float64(1), True, np.bool_(True), b"Data"]:
        with pytest.raises(TypeError):
            cellsift.read_sheet(mixed_path, not_a_sheet)


def lookalikes_stream():
    """Sheets that their names do not tell apart: an empty name, two sheets of one name, and a name of 200
    letters of two UTF-8 bytes each (stored one byte a letter), past the plug-in's 256-byte request. Sheet N
    holds a header "n" over N, both of XF 0 (the one XF record, which xlrd asks for)."""
    names = ["", "Dup", "Other", "Dup", "\u00e9" * 200]
    globals_ = biff8_stream(BOF8_GLOBALS, (0x00E0, bytes(20)))
    positions = []
    for name in names:
        stored = name.encode("latin-1")
        positions.append(len(globals_) + 4)
        globals_ += biff8_stream((0x0085, struct.pack("<IHBB", 0, 0, len(stored), 0) + stored))
    stream = bytearray(globals_ + biff8_stream(EOF))
    for n, at in enumerate(positions, 1):
        struct.pack_into("<I", stream, at, len(stream))
        stream += biff8_stream(
            BOF8_SHEET,
            (0x0204, struct.pack("<HHHHB", 0, 0, 0, 1, 0) + b"n"),
            (0x0203, struct.pack("<HHHd", 1, 0, 0, n)),
            EOF,
        )
    return names, bytes(stream)


def test_each_sheet_by_its_place_whatever_its_name():
    names, stream = lookalikes_stream()
    assert cellsift.sheet_names(stream) == names
    for index, name in enumerate(names):
        s = cellsift.read_sheet(stream, index)
        assert (s.name, s.numbers[1, 0]) == (name, index + 1)
    assert cellsift.read_sheet(stream, -1).numbers[1, 0] == 5
    # A name reads the first sheet of it, as xlrd's sheet_by_name does.
    for name, n in [("", 1), ("Dup", 2), (names[4], 5)]:
        assert cellsift.read_sheet(stream, name).numbers[1, 0] == n
    # read_excel as pandas with xlrd: every sheet by index, and the dict of every sheet by name.
    for index in range(len(names)):
        theirs = pandas.read_excel(io.BytesIO(stream), sheet_name=index, engine="xlrd")
        pandas.testing.assert_frame_equal(cellsift.read_excel(stream, sheet_name=index), theirs)
        assert theirs["n"].tolist() == [index + 1]
    theirs = pandas.read_excel(io.BytesIO(stream), sheet_name=None, engine="xlrd")
    ours = cellsift.read_excel(stream, sheet_name=None)
    assert list(ours) == list(theirs) == ["", "Dup", "Other", names[4]]
    for name, frame in theirs.items():
        pandas.testing.assert_frame_equal(ours[name], frame)


def test_arrays_kinds_and_the_commands_forms(mixed_path):
    s = cellsift.read_sheet(mixed_path)
    assert s.shape == (6, 9)
    assert s.numbers.dtype == np.float64 and s.kinds.dtype == np.uint8 and s.texts.dtype == object
    row = 1
    assert list(s.kinds[row]) == [
        cellsift.KIND_NUMBER,
        cellsift.KIND_NUMBER,
        cellsift.KIND_DATE,
        cellsift.KIND_DATE,
        cellsift.KIND_DATE,
        cellsift.KIND_TEXT,
        cellsift.KIND_BOOL,
        cellsift.KIND_ERROR,
        cellsift.KIND_NUMBER,
    ]
    assert s.kinds[4, 8] == cellsift.KIND_EMPTY and math.isnan(s.numbers[4, 8])
    assert s.numbers[2, 1] == 2.25 and s.numbers[2, 6] == 1.0 and s.numbers[1, 6] == 0.0
    assert s.numbers[1, 7] == 0x07 and s.numbers[2, 7] == 0x2A  # the error codes
    assert s.numbers[1, 2] == 43831.0  # 2020-01-01's serial number
    assert math.isnan(s.numbers[0, 0])  # a text cell has no number
    assert s.texts[0, 0] == "id" and s.texts[1, 0] is None
    assert s.texts[3, 5] is None and s.kinds[3, 5] == cellsift.KIND_EMPTY  # xlwt writes "" as a blank cell
    assert s.dates[(1, 2)] == "2020-01-01"
    assert s.dates[(1, 3)] == "2021-03-04T05:06:01"
    assert s.dates[(2, 4)] == "07:08:02"
    assert s.errors == {(r, 7): "#DIV/0!" if r % 2 else "#N/A" for r in range(1, 6)}


def test_dates_and_errors_are_of_the_arrays_the_sheet_holds(mixed_path):
    s = cellsift.read_sheet(mixed_path)
    numbers, kinds = s.numbers, s.kinds
    assert len(s.dates) == 15 and len(s.errors) == 5
    # Arrays of other shapes than each other (numpy's own, of any size) are refused, not read past.
    for other_numbers, other_kinds in [
        (numbers[:1, :1], kinds),
        (numbers, np.full((60, 90), cellsift.KIND_DATE, np.uint8)),
        (numbers[0], kinds[0]),
        (numbers.reshape(6, 9, 1), kinds),
    ]:
        s.numbers, s.kinds = other_numbers, other_kinds
        for forms in ("dates", "errors"):
            with pytest.raises(ValueError, match="numbers and kinds are of one shape"):
                getattr(s, forms)
    # Others of one shape are the sheet's cells from then on.
    s.numbers, s.kinds = numbers, np.zeros_like(kinds)
    assert s.dates == {} and s.errors == {}
    s.kinds = kinds
    assert s.dates[(1, 2)] == "2020-01-01" and len(s.errors) == 5


def test_the_numbers_are_the_hosts_array_kept_by_numpy(mixed_path):
    before = _core.live_arrays()
    s = cellsift.read_sheet(mixed_path)
    numbers = s.numbers
    assert not numbers.flags.owndata and numbers.flags.f_contiguous
    assert type(numbers.base).__name__ == "PyCapsule"
    del s
    assert _core.live_arrays() > before  # the numbers' and the kinds' arrays still live
    assert numbers[2, 1] == 2.25
    del numbers
    assert _core.live_arrays() == before  # the kinds went with the sheet


def test_to_pandas_is_read_excel(mixed_path):
    s = cellsift.read_sheet(mixed_path, "Second")
    pandas.testing.assert_frame_equal(s.to_pandas(), cellsift.read_excel(mixed_path, sheet_name="Second"))
    pandas.testing.assert_frame_equal(
        s.to_pandas(index_col=0, nrows=2), cellsift.read_excel(mixed_path, sheet_name="Second", index_col=0, nrows=2)
    )


PARAMETERS = [
    {},
    {"sheet_name": "Second"},
    {"sheet_name": 1},
    {"sheet_name": ["Second", 0]},
    {"sheet_name": None},
    {"header": None},
    {"header": 1},
    {"header": [0, 1]},
    {"names": list("abcdefghi")},
    {"index_col": 0},
    {"index_col": [0, 5]},
    {"usecols": "A:C,G"},
    {"usecols": [1, 2, 8]},
    {"usecols": ["label", "err"]},
    {"usecols": lambda name: name != "time"},
    {"skiprows": 2},
    {"skiprows": [1, 3]},
    {"skiprows": lambda r: r == 2},
    {"nrows": 3},
    {"skiprows": 1, "nrows": 2, "header": None},
]


@pytest.mark.parametrize("kwargs", PARAMETERS, ids=[str(p) for p in PARAMETERS])
def test_read_excel_gives_pandas_xlrd_frames(mixed_path, kwargs):
    ours = cellsift.read_excel(mixed_path, **kwargs)
    theirs = pandas.read_excel(mixed_path, engine="xlrd", **kwargs)
    if isinstance(theirs, dict):
        assert list(ours) == list(theirs)
        for name in theirs:
            pandas.testing.assert_frame_equal(ours[name], theirs[name], check_exact=True)
    else:
        pandas.testing.assert_frame_equal(ours, theirs, check_exact=True)


def test_read_excel_types(mixed_path):
    df = cellsift.read_excel(mixed_path)
    assert str(df["id"].dtype) == "int64" and str(df["price"].dtype) == "float64"
    assert str(df["when"].dtype) == "datetime64[ns]" and str(df["stamp"].dtype) == "datetime64[ns]"
    assert df["time"][0].__class__.__name__ == "time"
    assert str(df["flag"].dtype) == "bool" and df["err"].isna().all()
    assert str(df["gap"].dtype) == "float64" and math.isnan(df["gap"][3])


def test_the_exact_call_is_the_plug_ins(mixed_path):
    listing = cellsift.exact_call(mixed_path)
    empty, names = listing["outputs"]
    assert empty.shape == (0, 0) and names == [["Data"], ["Second"]] and listing["console"] == ""
    answer = cellsift.exact_call(mixed_path, "Data")
    numbers, texts = answer["outputs"]
    s = cellsift.read_sheet(mixed_path)
    # The exact reading keeps numbers and dates as numbers; it has no truth values or errors.
    plain = np.isin(s.kinds, [cellsift.KIND_NUMBER, cellsift.KIND_DATE])
    np.testing.assert_array_equal(numbers[plain[: numbers.shape[0], : numbers.shape[1]]], s.numbers[plain])
    assert texts[0][0] == "id" and texts[1][5] == "Data-1"
    with pytest.raises(cellsift.FormatError) as raised:
        cellsift.exact_call(mixed_path, "Nowhere")
    assert raised.value.identifier and "Nowhere" in raised.value.message


def biff8_stream(*records):
    out = b""
    for rid, body in records:
        out += struct.pack("<HH", rid, len(body)) + body
    return out


BOF8_GLOBALS = (0x0809, struct.pack("<HHHHII", 0x0600, 0x0005, 0x0DBB, 0x07CC, 0, 0))
BOF8_SHEET = (0x0809, struct.pack("<HHHHII", 0x0600, 0x0010, 0x0DBB, 0x07CC, 0, 0))
EOF = (0x000A, b"")


def test_errors(tmp_path):
    with pytest.raises(FileNotFoundError):
        cellsift.read_sheet(tmp_path / "none.xls")
    with pytest.raises(IsADirectoryError):
        cellsift.sheet_names(tmp_path)
    for junk in [b"", b"hello, this is plain text\n", b"PK\x03\x04" + bytes(40)]:
        with pytest.raises(cellsift.FormatError) as raised:
            cellsift.sheet_names(junk)
        assert isinstance(raised.value, ValueError) and raised.value.identifier == "cellsift:notAWorkbook"
    with pytest.raises(TypeError):
        cellsift.sheet_names(12)
    with pytest.raises(TypeError):
        cellsift.sheet_names(io.StringIO("text"))


def test_a_refused_stream_is_said_in_cellsifts_words():
    cut = biff8_stream(BOF8_GLOBALS)[:10]  # a BOF record cut short
    with pytest.raises(cellsift.FormatError) as raised:
        cellsift.read_sheet(cut)
    assert raised.value.identifier == "cellsift:damaged"
    assert raised.value.message == (
        "the workbook cannot be read: the stream ends inside a record, or a record cannot be read whole: "
        "it looks damaged or truncated"
    )
    assert not raised.value.encrypted and "Corvane" not in str(raised.value)


@pytest.mark.parametrize(
    "file_pass, password, identifier, needs_password, says",
    [
        # XOR obfuscation whose key and verifier no password of these gives
        (struct.pack("<HHH", 0, 0x1234, 0x5678), None, "cellsift:encrypted", True,
         "is encrypted (XOR obfuscation) with a password: the default password does not open it, and no password "
         "was given; pass its password as password="),
        (struct.pack("<HHH", 0, 0x1234, 0x5678), "guess", "cellsift:encrypted", True,
         "is encrypted (XOR obfuscation): neither the default password nor the password given opens it; pass its "
         "password as password="),
        # RC4 with its salt and verifier cut off
        (struct.pack("<HHH", 1, 1, 1) + bytes(20), "guess", "cellsift:damaged", False,
         "cannot be read: its FILEPASS record is cut short: it looks damaged"),
        # RC4 CryptoAPI with a key of 4096 bits
        (struct.pack("<HHHII", 1, 4, 2, 0, 32) + struct.pack("<8I", 0, 0, 0x6801, 0x8004, 4096, 1, 0, 0)
         + struct.pack("<I", 16) + bytes(32) + struct.pack("<I", 20) + bytes(20), None, "cellsift:encrypted", False,
         "is encrypted in a way that cellsift cannot read: its FILEPASS record names a key of 4096 bits"),
    ],
    ids=["no password", "a wrong password", "a cut FILEPASS", "a hostile key size"],
)
def test_an_encrypted_workbook_that_does_not_open_says_why(file_pass, password, identifier, needs_password, says):
    stream = biff8_stream(BOF8_GLOBALS, (0x002F, file_pass), EOF)
    for read in (cellsift.sheet_names, cellsift.read_sheet, cellsift.read_excel):
        with pytest.raises(cellsift.FormatError) as raised:
            read(stream, password=password)
        assert raised.value.identifier == identifier
        assert raised.value.encrypted == (identifier == "cellsift:encrypted")
        assert raised.value.needs_password == needs_password
        assert raised.value.message.startswith("the bytes given " + says), raised.value.message


def test_a_biff5_stream_of_code_page_1200_has_its_one_byte_texts_in_iso_8859_1():
    # A one-byte text under the UTF-16 code page holds the low bytes of its
    # characters, as BIFF8's do: 0x80 is U+0080, not Windows-1252's euro sign.
    bof5 = lambda kind: (0x0809, struct.pack("<HHHH", 0x0500, kind, 0, 0))
    label = (0x0204, struct.pack("<HHHH", 0, 0, 15, 4) + b"\xe9\x80ab")
    globals_ = biff8_stream(bof5(0x0005), (0x0042, struct.pack("<H", 1200)))
    sheet = biff8_stream(bof5(0x0010), label, EOF)
    directory = lambda offset: biff8_stream((0x0085, struct.pack("<IBBB", offset, 0, 0, 1) + b"S"), EOF)
    directory = directory(len(globals_) + len(directory(0)))
    s = cellsift.read_sheet(globals_ + directory + sheet)
    assert s.texts[0, 0] == "\u00e9\u0080ab"


def _biff2_rows(count):
    """A bare BIFF2 stream of one column of numbers, 1 to count; each NUMBER record is 19 bytes."""
    records = [(0x0009, struct.pack("<HH", 2, 0x0010))]
    records += [(0x0003, struct.pack("<HH3xd", row, 0, row + 1.0)) for row in range(count)]
    return biff8_stream(*records, EOF)


def test_a_cut_sheet_raises_or_with_allow_truncated_gives_its_rows_with_a_warning():
    whole = _biff2_rows(5)
    fourth = len(whole) - 4 - 2 * 19
    said = "the workbook is cut: sheet 'Sheet 1' stops after row 3, where the stream ends before the sheet's EOF record"
    for cut in [whole[:fourth], whole[: fourth + 3], whole[: fourth + 11]]:  # at a record's end, inside one
        for read in [cellsift.read_sheet, cellsift.read_excel]:
            with pytest.raises(cellsift.FormatError) as raised:
                read(cut)
            assert raised.value.identifier == "cellsift:truncated" and raised.value.message == said
        with pytest.warns(cellsift.TruncatedWarning, match="stops after row 3"):
            sheet = cellsift.read_sheet(cut, allow_truncated=True)
        assert sheet.truncated and list(sheet.numbers[:, 0]) == [1.0, 2.0, 3.0]
        with pytest.warns(cellsift.TruncatedWarning):
            frame = cellsift.read_excel(cut, header=None, allow_truncated=True)
        assert list(frame[0]) == [1, 2, 3]
    assert not cellsift.read_sheet(whole).truncated and cellsift.read_sheet(whole).shape == (5, 1)


def test_only_the_cut_sheet_of_a_workbook_is_cut_and_a_cut_sheet_list_says_so():
    def sheet(value):
        return [BOF8_SHEET, (0x0203, struct.pack("<HHHd", 0, 0, 0, value)), EOF]

    def bound(name, at):
        return (0x0085, struct.pack("<IHBB", at, 0, len(name), 0) + name.encode())

    globals_size = len(biff8_stream(BOF8_GLOBALS, bound("A", 0), bound("B", 0), EOF))
    first = biff8_stream(*sheet(1.0))
    book = biff8_stream(BOF8_GLOBALS, bound("A", globals_size), bound("B", globals_size + len(first)), EOF)
    book += first + biff8_stream(*sheet(2.0))
    cut = book[:-4]  # the last sheet's EOF
    assert cellsift.sheet_names(cut) == ["A", "B"]
    assert not cellsift.read_sheet(cut, "A").truncated
    with pytest.raises(cellsift.FormatError, match="sheet 'B' stops after row 1"):
        cellsift.read_sheet(cut, "B")
    with pytest.raises(cellsift.FormatError, match="sheet 'B'"):
        cellsift.read_excel(cut, sheet_name=None)
    with pytest.warns(cellsift.TruncatedWarning):
        frames = cellsift.read_excel(cut, sheet_name=None, header=None, allow_truncated=True)
    assert list(frames) == ["A", "B"] and frames["B"].iloc[0, 0] == 2

    globals_cut = biff8_stream(BOF8_GLOBALS, bound("A", 0), bound("B", 0))
    with pytest.raises(cellsift.FormatError, match="its sheet list may lack sheets") as raised:
        cellsift.sheet_names(globals_cut)
    assert raised.value.identifier == "cellsift:truncated"
    with pytest.warns(cellsift.TruncatedWarning):
        assert cellsift.sheet_names(globals_cut, allow_truncated=True) == ["A", "B"]


def test_reads_on_several_threads_agree(mixed_xls):
    expected = cellsift.read_excel(mixed_xls, sheet_name=None)
    failures = []

    def work():
        try:
            for _ in range(20):
                got = cellsift.read_excel(mixed_xls, sheet_name=None)
                for name, frame in expected.items():
                    pandas.testing.assert_frame_equal(got[name], frame)
        except Exception as error:  # noqa: reported by the main thread
            failures.append(error)

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not failures


@pytest.mark.parametrize("kwargs", [{}, {"sheet_name": None}, {"sheet_name": [0]}, {"nrows": 7}])
def test_read_excel_of_a_sheet_of_numbers(numeric_path, kwargs):
    ours = cellsift.read_excel(numeric_path, **kwargs)
    theirs = pandas.read_excel(numeric_path, engine="xlrd", **kwargs)
    if isinstance(theirs, dict):
        assert list(ours) == list(theirs)
        ours, theirs = ours[0 if 0 in ours else "Numbers"], theirs[0 if 0 in theirs else "Numbers"]
    pandas.testing.assert_frame_equal(ours, theirs, check_exact=True)
    assert list(map(str, ours.dtypes))[:6] == ["int64", "int64", "float64", "float64", "float64", "float64"]


def test_the_package_modules_import_one_way():
    # Each module's imports of the package's others, at its top or inside a function:
    # no module reaches itself through them.
    import ast

    folder = pathlib.Path(cellsift.__file__).parent
    imports = {}
    for path in folder.glob("*.py"):
        names = set()
        for node in ast.walk(ast.parse(path.read_text())):
            if isinstance(node, ast.ImportFrom) and node.level == 1:
                names.update([node.module] if node.module else [a.name for a in node.names])
        imports[path.stem] = names & {p.stem for p in folder.glob("*.py")}

    def reaches(start, module, seen):
        for other in imports.get(module, ()):
            if other == start:
                return True
            if other not in seen:
                seen.add(other)
                if reaches(start, other, seen):
                    return True
        return False

    assert "_pandas" in imports["_reading"] or "_reading" in imports["_pandas"]  # the walk sees the imports
    assert [m for m in sorted(imports) if reaches(m, m, set())] == []


def formats_stream():
    """One sheet of cells under number formats: a row of values, written by xlwt."""
    import xlwt

    book = xlwt.Workbook()
    sheet = book.add_sheet("Formats")
    for col, (value, form) in enumerate(
        [
            (1234.5, "#,##0.00"),
            (0.12, "0%"),
            (12.3, "[h]:mm:ss"),
            (1.5, "[mm]"),
            (42095, "[$-411]e"),
            (42095, "yyyy-mm-dd"),
            ("a", "General"),
            (True, "General"),
        ]
    ):
        sheet.write(0, col, value, xlwt.easyxf(num_format_str=form))
    out = io.BytesIO()
    book.save(out)
    return out.getvalue()


def test_durations_era_dates_and_the_texts_as_shown():
    stream = formats_stream()
    s = cellsift.read_sheet(stream, shown=True)
    assert list(s.kinds[0]) == [
        cellsift.KIND_NUMBER,
        cellsift.KIND_NUMBER,
        cellsift.KIND_DURATION,
        cellsift.KIND_DURATION,
        cellsift.KIND_DATE,
        cellsift.KIND_DATE,
        cellsift.KIND_TEXT,
        cellsift.KIND_BOOL,
    ]
    assert s.numbers[0, 2] == 12.3 and s.numbers[0, 4] == 42095
    assert s.shown.dtype == object and s.shown.shape == s.shape
    assert s.shown[0].tolist() == ["1,234.50", "12%", "295:12:00", "2160", "27", "2015-04-01", "a", "TRUE"]
    assert s.shown[0, 6] is s.texts[0, 6]  # a text as it stands: the very str
    assert cellsift.read_sheet(stream).shown is None  # asked for, or not made
    # read_excel is the drop-in: a duration and an era date as pandas with xlrd
    # gives them (a date by the format's other codes, or the number).
    theirs = pandas.read_excel(io.BytesIO(stream), header=None, engine="xlrd")
    pandas.testing.assert_frame_equal(cellsift.read_excel(stream, header=None), theirs)
    assert theirs.iloc[0, 3] == 1.5 and theirs.iloc[0, 4] == 42095
    # shown=True: every column as the texts shown, the header too.
    shown = cellsift.read_excel(stream, shown=True)
    assert list(shown.columns) == ["1,234.50", "12%", "295:12:00", "2160", "27", "2015-04-01", "a", "TRUE"]
    assert len(shown) == 0
    rows = cellsift.read_excel(stream, header=None, shown=True)
    assert rows.iloc[0].tolist() == s.shown[0].tolist() and set(rows.dtypes) == {np.dtype(object)}
