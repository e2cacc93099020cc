#!/usr/bin/python3
"""Reads every cell of one sheet of an .xls file with xlrd and prints the same
summary as `cellsift --summary` (grid sizes as xlrd sees them, counts of numbers
and texts, the sum of the numbers column by column).

    /usr/bin/python3 xlrd_read.py FILE.xls SHEET
"""
import sys

import xlrd


def main():
    if len(sys.argv) != 3:
        sys.stderr.write("usage: xlrd_read.py FILE.xls SHEET\n")
        return 2
    book = xlrd.open_workbook(sys.argv[1], on_demand=True)
    sheet = book.sheet_by_name(sys.argv[2])
    rows, cols = sheet.nrows, sheet.ncols
    types = [sheet.row_types(r) for r in range(rows)]
    values = [sheet.row_values(r) for r in range(rows)]
    numbers = texts = 0
    total = 0.0
    for c in range(cols):
        for r in range(rows):
            kind = types[r][c] if c < len(types[r]) else xlrd.XL_CELL_EMPTY
            if kind == xlrd.XL_CELL_NUMBER:
                numbers += 1
                total += values[r][c]
            elif kind == xlrd.XL_CELL_TEXT:
                texts += 1
    sys.stdout.write("numeric grid: %d x %d\ntext grid: %d x %d\nnumbers: %d\ntexts: %d\nsum of numbers: %r\n"
                     % (rows, cols, rows, cols, numbers, texts, total))
    return 0


if __name__ == "__main__":
    sys.exit(main())
