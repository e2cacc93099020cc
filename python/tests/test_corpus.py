"""read_excel against pandas.read_excel(engine="xlrd") on the real corpus, sheet by sheet.

Every frame must be equal (values, dtypes, index, columns) but where KNOWN says
why the two readers differ and which is right; a KNOWN entry that no longer
applies fails too. Without ../shared/corpus/real the tests are skipped.
"""

import os
import warnings

import pytest

import cellsift
import pandas_peer
from pandas_peer import CORPUS, corpus_files, frame_differences, pandas_frames

FILES = corpus_files()

# file -> (what differs, which reader is right and why)
KNOWN = {
    # xlrd leaves chart and macro sheets out of its sheet list; cellsift lists
    # every sheet of the workbook (a chart or macro sheet gives an empty frame).
    "BlankSheetTypes.xls": ("sheets", "cellsift: the workbook has these four sheets"),
    "BlankSheetTypes.xls.biff": ("sheets", "cellsift: the workbook has these four sheets"),
    # A BIFF5 stream that names code page 1200 (UTF-16), whose texts are one
    # byte a character: xlrd fails decoding its WRITEACCESS record as UTF-16.
    "formats.xls.Book.biff": (
        "pandas fails",
        "cellsift: one-byte texts are the low bytes of UTF-16 characters (ISO-8859-1), as in BIFF8",
    ),
    # The compound file's header counts 17 mini-FAT sectors where the chain
    # holds one: xlrd fails on it; cellsift follows the chain, and reads the
    # cells that its bare stream (.biff) gives in both.
    "ExcelLibrary_newdoc.xls": ("pandas fails", "cellsift: the chains of the compound file lead to its stream"),
    # Encrypted (XOR obfuscation): both refuse it; cellsift says it is encrypted.
    "password_2002_40_xor.xls": ("both refuse", "both"),
    "password_2002_40_xor.xls.biff": ("both refuse", "both"),
}


def differences(name):
    path = os.path.join(CORPUS, name)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        theirs = pandas_frames(path)
        try:
            ours = cellsift.read_excel(path, sheet_name=None)
        except (cellsift.FormatError, OSError) as error:
            ours = error
    if isinstance(ours, Exception) and isinstance(theirs, Exception):
        assert not isinstance(ours, cellsift.FormatError) or ours.encrypted or ours.identifier
        return "both refuse", []
    if isinstance(ours, Exception):
        return "cellsift fails", [repr(ours)]
    if isinstance(theirs, Exception):
        return "pandas fails", [repr(theirs)]
    found = []
    if list(ours) != list(theirs):
        found.append(f"sheets {list(ours)} != {list(theirs)}")
    for sheet in ours:
        if sheet in theirs:
            found += [f"{sheet!r}: {d}" for d in frame_differences(ours[sheet], theirs[sheet])]
    return ("sheets" if found and found[0].startswith("sheets") and len(found) == 1 else "frames"), found


@pytest.mark.skipif(not FILES, reason=f"no corpus at {CORPUS}")
@pytest.mark.parametrize("name", FILES)
def test_frames_equal_pandas_with_xlrd(name):
    what, found = differences(name)
    if name in KNOWN:
        assert what == KNOWN[name][0], f"{name}: KNOWN says {KNOWN[name][0]}, found {what}: {found}"
    else:
        assert what == "frames" and not found, "\n".join(found) or what


@pytest.mark.skipif(not FILES, reason=f"no corpus at {CORPUS}")
def test_known_names_files_of_the_corpus():
    assert set(KNOWN) <= set(FILES)


@pytest.mark.skipif(not FILES, reason=f"no corpus at {CORPUS}")
def test_the_encrypted_workbook_says_so():
    with pytest.raises(cellsift.FormatError) as raised:
        cellsift.read_sheet(os.path.join(CORPUS, "password_2002_40_xor.xls"))
    assert raised.value.encrypted and "encrypted" in raised.value.message


assert pandas_peer.pandas.compat._optional.VERSIONS["xlrd"] == "1.2.0"
