"""Reads an .xlsx workbook back with openpyxl and prints what a person would see as JSON.

read_workbook.py BOOK          every sheet name, the first sheet's merged ranges, column
                               widths and styles, and each cell holding a value or a style
read_workbook.py --values BOOK the first sheet's values only, row by row (large sheets)
"""

import json
import sys

import openpyxl
from openpyxl.utils import get_column_letter


def cell_json(c):
    fill = None
    if c.fill is not None and c.fill.fill_type == "solid":
        fill = c.fill.fgColor.rgb
    return {
        "v": c.value,
        "t": c.data_type,
        "bold": bool(c.font.b),
        "size": c.font.sz,
        "fill": fill,
        "h": c.alignment.horizontal,
        "fmt": c.number_format,
    }


def full(path):
    book = openpyxl.load_workbook(path)
    sheet = book.worksheets[0]
    columns = {}
    for letter, dim in sheet.column_dimensions.items():
        columns[letter] = {"width": dim.width, "bold": bool(dim.font.b)}
    cells = {}
    for row in sheet.iter_rows():
        for c in row:
            if c.value is not None or c.has_style:
                cells[c.coordinate] = cell_json(c)
    return {
        "sheets": book.sheetnames,
        "max_row": sheet.max_row,
        "max_column": get_column_letter(sheet.max_column),
        "merged": sorted(str(r) for r in sheet.merged_cells.ranges),
        "columns": columns,
        "cells": cells,
    }


def values(path):
    book = openpyxl.load_workbook(path, read_only=True)
    sheet = book.worksheets[0]
    rows = [list(r) for r in sheet.iter_rows(values_only=True)]
    book.close()
    return {"rows": rows}


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--values":
        out = values(sys.argv[2])
    else:
        out = full(sys.argv[1])
    sys.stdout.buffer.write(json.dumps(out, ensure_ascii=False).encode("utf-8"))


if __name__ == "__main__":
    main()
