"""pandas.read_excel with its xlrd engine, as the peer of cellsift.read_excel.

Debian 12 ships xlrd 1.2.0, which pandas' version check refuses (it asks for
2.0.1): the check is lifted here, for the tests. xlrd 1.2.0 still reads .xlsx
files, which 2.0 does not: only .xls files are compared.
"""

import math
import os
import warnings

import numpy as np
import pandas

pandas.compat._optional.VERSIONS["xlrd"] = "1.2.0"

CORPUS = os.path.join(os.path.dirname(__file__), "..", "..", "..", "shared", "corpus", "real")


def corpus_files():
    if not os.path.isdir(CORPUS):
        return []
    return sorted(f for f in os.listdir(CORPUS) if f.endswith(".xls") or f.endswith(".biff"))


def pandas_frames(path):
    """Every sheet's frame by pandas with xlrd, or the exception it raised."""
    try:
        return pandas.read_excel(path, sheet_name=None, engine="xlrd")
    except Exception as error:  # noqa: the peer's refusal is a result too
        return error


def frames(reader, path, kwargs):
    """reader(path, **kwargs), warnings silenced, or the exception it raised."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        try:
            return reader(path, **kwargs)
        except Exception as error:  # noqa: a refusal is compared too
            return error


def same_value(a, b):
    if a is b:
        return True
    if isinstance(a, float) and isinstance(b, float):
        return (math.isnan(a) and math.isnan(b)) or a == b
    try:
        if pandas.isna(a) and pandas.isna(b):
            return True
    except (TypeError, ValueError):
        pass
    return type(a) is type(b) and a == b


def frame_differences(ours, theirs, limit=5):
    """What differs between two frames: columns, index, dtypes, then cells (at most `limit`)."""
    found = []
    if list(map(str, ours.columns)) != list(map(str, theirs.columns)):
        found.append(f"columns {list(ours.columns)[:8]} != {list(theirs.columns)[:8]}")
        return found
    if ours.shape != theirs.shape:
        found.append(f"shape {ours.shape} != {theirs.shape}")
        return found
    if not ours.index.equals(theirs.index):
        found.append("index differs")
    for name, a, b in zip(ours.columns, ours.dtypes, theirs.dtypes):
        if a != b:
            found.append(f"column {name!r}: dtype {a} != {b}")
    cells = 0
    for j in range(ours.shape[1]):
        x, y = ours.iloc[:, j].to_numpy(), theirs.iloc[:, j].to_numpy()
        if x.dtype == y.dtype and x.dtype.kind in "fiub" and np.array_equal(x, y, equal_nan=x.dtype.kind == "f"):
            continue
        for i in range(ours.shape[0]):
            if not same_value(x[i], y[i]):
                cells += 1
                if cells <= limit:
                    found.append(f"cell ({i}, {ours.columns[j]!r}): {x[i]!r} != {y[i]!r}")
    if cells > limit:
        found.append(f"... {cells} cells differ")
    return found
