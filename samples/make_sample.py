#!/usr/bin/python3
"""Writes samples/sample.xls with Debian's python3-xlwt, an independent .xls writer.

Run it with Debian's Python (the python3-xlwt package):
    /usr/bin/python3 samples/make_sample.py [OUTPUT]

The workbook has three sheets: numbers, texts and formulas ("Fruit"), texts that
need quoting in CSV and a non-ASCII text ("Notes"), and numbers of several
magnitudes ("Measurements"). xlwt stores a formula without a computed result
(its FORMULA record says "empty text result, recalculate"), so the script then
has LibreOffice (Debian's libreoffice-calc) open, recalculate and save the
workbook as Excel 97, whose FORMULA records carry the results. Without
LibreOffice the xlwt file is kept as it is and its formula cells read as empty.
"""
import os
import shutil
import subprocess
import sys
import tempfile

import xlwt


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "sample.xls")

    book = xlwt.Workbook()

    fruit = book.add_sheet("Fruit")
    for col, title in enumerate(["Item", "Price", "Qty", "Total"]):
        fruit.write(0, col, title)
    rows = [("Apple", 0.5, 12), ("Banana", 0.25, 30), ("Cherry", 4.75, 2)]
    for r, (item, price, qty) in enumerate(rows, start=1):
        fruit.write(r, 0, item)
        fruit.write(r, 1, price)
        fruit.write(r, 2, qty)
        fruit.write(r, 3, xlwt.Formula("B%d*C%d" % (r + 1, r + 1)))
    fruit.write(4, 0, "Sum")
    fruit.write(4, 3, xlwt.Formula("SUM(D2:D4)"))

    notes = book.add_sheet("Notes")
    notes.write(0, 0, "Note")
    notes.write(0, 1, "Mark")
    notes.write(1, 0, "plain text")
    notes.write(1, 1, 1)
    notes.write(2, 0, "a comma, inside")
    notes.write(2, 1, 2)
    notes.write(3, 0, 'a "quoted" word')
    notes.write(3, 1, 3)
    notes.write(4, 0, "two\nlines")
    notes.write(4, 1, 4)
    notes.write(5, 0, "Caf\u00e9 cr\u00e8me")
    notes.write(5, 1, 5)

    measurements = book.add_sheet("Measurements")
    values = [0, -1, 3.141592653589793, 0.1, 1e15, 2.5e-9, -273.15, 65536]
    measurements.write(0, 0, "Value")
    for r, v in enumerate(values, start=1):
        measurements.write(r, 0, v)
    # Row 1 is left empty between the title and the values of column C.
    measurements.write(0, 2, "Sparse")
    measurements.write(2, 2, 42)

    book.save(path)
    recalculate(path)


def recalculate(path):
    soffice = shutil.which("soffice")
    if soffice is None:
        print("make_sample: no LibreOffice; formula results left out", file=sys.stderr)
        return
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "sample.xls")
        shutil.copy(path, source)
        out = os.path.join(work, "out")
        subprocess.run([soffice, "--headless", "--norestore", "-env:UserInstallation=file://" + work + "/profile",
                        "--convert-to", "xls:MS Excel 97", "--outdir", out, source],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.copy(os.path.join(out, "sample.xls"), path)


if __name__ == "__main__":
    main()
