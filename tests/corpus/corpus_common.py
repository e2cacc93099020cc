"""What the corpus checks share: the per-file notes, finding the streams,
opening a stream with xlrd, running the files in parallel, the summary's
closing line.

Used by compare_xlrd.py (the plug-in's exact call) and complete_xlrd.py
(the command's complete reading); both run with Debian's /usr/bin/python3,
which has python3-xlrd.
"""

import concurrent.futures
import importlib.util
import json
import math
import os
import struct

SKIP = 77
LEFT_BEHIND = "the plug-in left"  # cellsift's warning on standard error after a leak
SANITIZER_REPORTS = ("Sanitizer", "runtime error:")  # ASan/LSan and UBSan reports
CALL_TIMEOUT = 120

# Per-file notes. Each entry says why the file needs it; a check fails when
# an entry no longer applies, so the table cannot go stale.
FILE_NOTES = {
    # Encrypted with the XOR obfuscation (FILEPASS): xlrd refuses such a
    # workbook and the record bodies after FILEPASS are scrambled, so there is
    # no peer to compare with. The robustness checks (exit status, JSON,
    # nothing left live) still run on every call.
    "password_2002_40_xor.xls.biff": {"xlrd": None},
    # Gnumeric's BIFF5 'Book' stream declares CODEPAGE 1200 (UTF-16), but
    # BIFF5 stores its texts one byte a character; xlrd then fails decoding
    # WRITEACCESS. Read with Windows-1252, which is what the bytes are.
    "formats.xls.Book.biff": {"xlrd": {"encoding_override": "cp1252"}},
}

# xlrd cell types
XL_EMPTY, XL_TEXT, XL_NUMBER, XL_DATE, XL_BOOLEAN, XL_ERROR, XL_BLANK = range(7)


def same_double(a, b):
    return struct.pack("<d", a) == struct.pack("<d", b)


def show(value, limit=60):
    """A value for a message; long texts are shortened."""
    if isinstance(value, bytes):
        value = value.decode("latin-1")
    if isinstance(value, float) and math.isnan(value):
        return "NaN"
    if isinstance(value, str) and len(value) > limit:
        return "%r... (%d characters)" % (value[:limit], len(value))
    return repr(value)


def records(data, position):
    """(header position, record ID, body) from position on."""
    while position + 4 <= len(data):
        rid, length = struct.unpack_from("<HH", data, position)
        yield position, rid, data[position + 4:position + 4 + length]
        position += 4 + length


def open_xlrd(name, data, fail):
    """xlrd's book for the stream's bytes, with the options FILE_NOTES gives
    the file, or None where FILE_NOTES says xlrd cannot read it. A note that
    no longer applies, or a failure no note explains, goes to fail()."""
    import xlrd
    options = FILE_NOTES.get(name, {}).get("xlrd", {})

    def read(**extra):
        with open(os.devnull, "w") as quiet:
            return xlrd.open_workbook(file_contents=data, logfile=quiet, formatting_info=False, **extra)
    try:
        book = read(**(options or {}))
    except Exception as e:  # xlrd raises many kinds on bad input
        if options is not None:
            fail("xlrd cannot read the file (%s: %s) and FILE_NOTES does not say why"
                 % (type(e).__name__, e))
        return None
    if options is None:
        fail("FILE_NOTES says xlrd cannot read the file, but it can: drop the entry")
        return None
    if options:
        try:
            read()
            fail("FILE_NOTES gives xlrd options it does not need: drop the entry")
        except Exception:
            pass
    return book


def container_files(corpus):
    """NAME.biff -> the .xls it is the main workbook stream of, from the
    corpus manifest."""
    out = {}
    try:
        with open(os.path.join(corpus, "manifest.jsonl"), encoding="utf-8") as f:
            for line in f:
                entry = json.loads(line)
                xls = os.path.join(corpus, entry["file"])
                if entry.get("stream_file") and entry.get("container") == "ole2" and os.path.exists(xls):
                    out[entry["stream_file"]] = xls
    except (OSError, ValueError, KeyError):
        pass
    return out


def corpus_streams(corpus, cellsift, only=""):
    """The NAME.biff streams to check, largest first (so the long ones do not
    end up last), or the exit status when there is nothing to check: SKIP
    without the corpus, 1 without xlrd or the command."""
    if not os.path.isdir(corpus):
        print("corpus: SKIPPED: %s is not there (the real sample files live beside the "
              "project, in ../shared/corpus/real)" % corpus)
        return SKIP
    if importlib.util.find_spec("xlrd") is None:
        print("corpus: python3-xlrd is missing for this Python: run scripts/install-deps.sh")
        return 1
    if not os.access(cellsift, os.X_OK):
        print("corpus: %s is not an executable" % cellsift)
        return 1
    present = os.listdir(corpus)
    names = [n for n in present if n.endswith(".biff") and only in n]
    if not names:
        print("corpus: SKIPPED: no .biff stream in %s" % corpus)
        return SKIP
    for stale in sorted(set(FILE_NOTES) - set(present)):
        if not only:
            print("corpus: note: FILE_NOTES names %s, which is not in the corpus" % stale)
    names.sort(key=lambda n: (-os.path.getsize(os.path.join(corpus, n)), n))
    return names


def run_parallel(check, work, jobs):
    """check(item) for every item, one process each where the machine has
    process semaphores; the results in the order of work."""
    jobs = jobs or os.cpu_count() or 2
    try:
        pool = concurrent.futures.ProcessPoolExecutor(max_workers=jobs)
    except (OSError, NotImplementedError, ImportError):
        pool = concurrent.futures.ThreadPoolExecutor(max_workers=jobs)
    with pool:
        return list(pool.map(check, work))


def script_error(e):
    """A fault of the script itself, as a file's problem, with the place."""
    import traceback
    return "script error: %s\n%s" % (e, traceback.format_exc())
