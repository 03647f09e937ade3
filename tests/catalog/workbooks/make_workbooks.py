#!/usr/bin/env python3
"""Makes Excel 97-2003 workbooks (.xls) laid out as the SAT publishes its catalogs.

Each workbook is written as a flat OpenDocument spreadsheet (.fods, where every cell's type
is stated) and converted by LibreOffice in headless mode.

  make_workbooks.py fixtures OUTDIR [NAME...]
                                      the small test workbooks (see README.md), or only
                                      those named (without .xls)
  make_workbooks.py full SATDIR OUTDIR
                                      catCFDI.xls and catNomina.xls from the complete CSV
                                      catalogs (prodserv.csv, unidades.csv, bancos.csv)

The encrypted fixture needs LibreOffice's Python bridge (python3-uno), the rest only soffice.
"""

import csv
import datetime
import os
import shutil
import subprocess
import sys
import tempfile
from xml.sax.saxutils import escape

# A cell: str (a text; "\n" is a line break), int or float (a number), datetime.date (a date
# cell), None (nothing), Key(n) (a number shown with leading zeros, as the SAT formats keys),
# FILLED (no value, but a background colour: a formatted empty cell).


class Key:
    def __init__(self, number, digits):
        self.number, self.digits = number, digits


FILLED = object()

HEAD = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles>
 <number:date-style style:name="Ndate"><number:year number:style="long"/><number:text>-</number:text><number:month number:style="long"/><number:text>-</number:text><number:day number:style="long"/></number:date-style>
 <number:number-style style:name="Nkey8"><number:number number:decimal-places="0" number:min-integer-digits="8"/></number:number-style>
 <number:number-style style:name="Nkey3"><number:number number:decimal-places="0" number:min-integer-digits="3"/></number:number-style>
 <style:style style:name="date" style:family="table-cell" style:data-style-name="Ndate"/>
 <style:style style:name="key8" style:family="table-cell" style:data-style-name="Nkey8"/>
 <style:style style:name="key3" style:family="table-cell" style:data-style-name="Nkey3"/>
 <style:style style:name="filled" style:family="table-cell"><style:table-cell-properties fo:background-color="#ffff99"/></style:style>
</office:automatic-styles>
<office:body><office:spreadsheet>
"""
TAIL = "</office:spreadsheet></office:body></office:document>\n"


def cell_xml(value):
    if value is None:
        return "<table:table-cell/>"
    if value is FILLED:
        return '<table:table-cell table:style-name="filled"/>'
    if isinstance(value, Key):
        return ('<table:table-cell table:style-name="key%d" office:value-type="float" '
                'office:value="%d"/>' % (value.digits, value.number))
    if isinstance(value, datetime.date):
        return ('<table:table-cell table:style-name="date" office:value-type="date" '
                'office:date-value="%s"/>' % value.isoformat())
    if isinstance(value, (int, float)) and not isinstance(value, bool):
        return '<table:table-cell office:value-type="float" office:value="%r"/>' % value
    paragraphs = "".join("<text:p>%s</text:p>" % escape(line) for line in value.split("\n"))
    return '<table:table-cell office:value-type="string">%s</table:table-cell>' % paragraphs


def write_fods(path, sheets):
    """sheets: list of (name, rows); rows: list of lists of cells."""
    with open(path, "w", encoding="utf-8") as out:
        out.write(HEAD)
        for name, rows in sheets:
            out.write('<table:table table:name="%s">\n' % escape(name, {'"': "&quot;"}))
            for row in rows:
                out.write("<table:table-row>%s</table:table-row>\n"
                          % "".join(cell_xml(c) for c in row))
            out.write("</table:table>\n")
        out.write(TAIL)


def soffice():
    for name in ("soffice", "libreoffice"):
        found = shutil.which(name)
        if found:
            return found
    sys.exit("LibreOffice (soffice) is not installed")


def convert(fods_paths, outdir, profile):
    """Converts .fods files into .xls files of the same base name in outdir."""
    subprocess.run([soffice(), "-env:UserInstallation=file://" + profile, "--headless",
                    "--norestore", "--convert-to", "xls:MS Excel 97", "--outdir", outdir]
                   + fods_paths, check=True, stdout=subprocess.DEVNULL)
    for p in fods_paths:
        xls = os.path.join(outdir, os.path.splitext(os.path.basename(p))[0] + ".xls")
        if not os.path.exists(xls):
            sys.exit("LibreOffice did not write " + xls)


def encrypt(source, target, password, profile):
    """Saves a copy of the workbook protected by a password (the file is encrypted)."""
    import uno  # LibreOffice's Python bridge
    from com.sun.star.beans import PropertyValue

    def props(**kw):
        out = []
        for k, v in kw.items():
            p = PropertyValue()
            p.Name, p.Value = k, v
            out.append(p)
        return tuple(out)

    pipe = "quarvel_workbooks_%d" % os.getpid()
    office = subprocess.Popen([soffice(), "-env:UserInstallation=file://" + profile,
                               "--headless", "--norestore", "--invisible",
                               "--accept=pipe,name=%s;urp;" % pipe])
    try:
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext(
            "com.sun.star.bridge.UnoUrlResolver", local)
        for _ in range(600):
            try:
                context = resolver.resolve(
                    "uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
                break
            except Exception:
                import time
                time.sleep(0.1)
        else:
            sys.exit("LibreOffice did not answer")
        desktop = context.ServiceManager.createInstanceWithContext(
            "com.sun.star.frame.Desktop", context)
        doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(os.path.abspath(source)),
                                           "_blank", 0, props(Hidden=True))
        doc.storeToURL(uno.systemPathToFileUrl(os.path.abspath(target)),
                       props(FilterName="MS Excel 97", Password=password))
        doc.close(True)
        try:
            desktop.terminate()
        except Exception:
            pass
    finally:
        try:
            office.wait(timeout=60)
        except subprocess.TimeoutExpired:
            office.kill()


# The SAT's layout: title, edition labels, edition values, headers, data.

PRODUCT_HEADERS = ["c_ClaveProdServ", "Descripción", "Incluir IVA trasladado",
                   "Incluir IEPS trasladado", "Complemento que debe incluir",
                   "FechaInicioVigencia", "FechaFinVigencia", "Estímulo Franja Fronteriza",
                   "Palabras similares"]
UNIT_HEADERS = ["c_ClaveUnidad", "Nombre", "Descripción", "Nota",
                "Fecha de inicio de vigencia", "Fecha de fin de vigencia", "Símbolo"]
BANK_HEADERS = ["c_Banco", "Descripción", "Nombre o razón social",
                "Fecha inicio de vigencia", "Fecha fin de vigencia"]


def catalog_sheet(title, headers, data, edition, published=None):
    labels, values = ["Versión", "Revisión"], list(edition)
    if published is not None:
        labels.append("Fecha de publicación")
        values.append(published)
    return [[title], labels, values, list(headers)] + data


D = datetime.date

PRODUCTS = [
    [Key(1010101, 8), "No existe en el catálogo", "Opcional", "Opcional", None,
     D(2019, 1, 7), None, 1, None],
    ["50405300", "Cebollas", "Opcional", "Opcional", None, D(2019, 1, 7), None, 1,
     "cebolla morada\ncebolla blanca"],
    [Key(10101500, 8), "Animales vivos de granja", "Sí", "Opcional", "Complemento X",
     "2019-01-07", "31/12/2030", 0, "resistencia 5 Ω"],
]
UNITS = [
    ["H87", "Pieza", "Artículo individual\nque se cuenta por piezas", None,
     D(2017, 1, 1), None, None],
    [18, "Tambor de cincuenta y cinco galones (EUA)", None, None, D(2017, 1, 1), None, None],
    [5, "Ascensor", "Unidad de medida para ascensores.", "Nota de prueba",
     D(2017, 8, 13), D(2025, 6, 30), None],
    ["Ohm", "Ohm", "Unidad de resistencia eléctrica.", None, D(2017, 1, 1), None, "Ω"],
]
BANKS = [
    [Key(2, 3), "BANAMEX", "Banco Nacional de México, S.A., Institución de Banca Múltiple",
     D(2017, 1, 1), None],
    ["030", "BAJIO", "Banco del Bajío, S.A., Institución de Banca Múltiple",
     D(2017, 1, 1), None],
    [Key(999, 3), "N/A", "N/A", D(2017, 1, 1), D(2017, 8, 13)],
]
EDITION = ("4.0", 0)
PUBLISHED = D(2020, 12, 29)


def reorder(headers, rows, order):
    """The same sheet with its columns in another order (columns are found by header)."""
    index = [headers.index(h) for h in order]
    return order, [[r[i] for i in index] for r in rows]


def products_sheet(headers=PRODUCT_HEADERS, data=PRODUCTS):
    return catalog_sheet("Catálogo de Claves de Productos y Servicios.", headers, data,
                         EDITION, PUBLISHED)


def units_sheet(headers=UNIT_HEADERS, data=UNITS):
    # Columns in another order than published, and one more the builder does not know.
    order = ["c_ClaveUnidad", "Nombre", "Símbolo", "Descripción", "Nota",
             "Fecha de inicio de vigencia", "Fecha de fin de vigencia"]
    order = [h for h in order if h in headers] + [h for h in headers if h not in order]
    headers, data = reorder(headers, data, order)
    headers = headers + ["Comentario"]
    data = [r + ["sin uso"] for r in data]
    return catalog_sheet("Catálogo de unidades de medida.", headers, data, EDITION)


def banks_sheet(data=BANKS):
    return catalog_sheet("Catálogo de bancos.", BANK_HEADERS, data, ("1.0", 0))


def trailing_empty(rows, count=5, columns=9):
    """Formatted but empty rows after the data, as a spreadsheet program leaves them."""
    return rows + [[FILLED] * columns for _ in range(count)]


def cfdi(products=None, units=None, extra=True):
    sheets = []
    if extra:
        sheets.append(("Notas", [["Catálogos del CFDI"], ["Hoja de prueba"]]))
    if products is not False:
        sheets.append(("c_ClaveProdServ", products or trailing_empty(products_sheet())))
    if units is not False:
        sheets.append(("c_ClaveUnidad", units or units_sheet()))
    if extra:
        sheets.append(("c_Moneda", [["c_Moneda", "Descripción"], ["MXN", "Peso Mexicano"]]))
    return sheets


def with_row(rows, index, column, value):
    """A copy of a data row list with one cell changed."""
    rows = [list(r) for r in rows]
    rows[index][column] = value
    return rows


def fixtures(outdir, only=()):
    os.makedirs(outdir, exist_ok=True)
    renamed = list(PRODUCT_HEADERS)
    renamed[1] = "Descripcion"
    workbooks = {
        "cfdi": cfdi(),
        "nomina": [("c_Banco", banks_sheet()), ("c_TipoNomina", [["c_TipoNomina"], ["O"]])],
        "cfdi_missing_sheet": cfdi(units=False),
        "cfdi_renamed_column": cfdi(products=products_sheet(headers=renamed)),
        "cfdi_missing_column": cfdi(units=units_sheet(
            headers=UNIT_HEADERS[:-1], data=[r[:-1] for r in UNITS])),
        "cfdi_no_header": cfdi(units=[["Catálogo de unidades de medida."]] + [[]] * 10
                                     + [UNIT_HEADERS] + UNITS),
        "cfdi_short_key": cfdi(products=products_sheet(data=with_row(PRODUCTS, 1, 0, "5040530"))),
        "cfdi_long_key": cfdi(products=products_sheet(data=with_row(PRODUCTS, 2, 0,
                                                                    Key(101015001, 8)))),
        "cfdi_unit_key": cfdi(units=units_sheet(data=with_row(UNITS, 3, 0, "H-8"))),
        "cfdi_bad_date": cfdi(units=units_sheet(data=with_row(UNITS, 2, 5, "31/02/2025"))),
        "cfdi_number_date": cfdi(products=products_sheet(data=with_row(PRODUCTS, 0, 5, 43472))),
        "cfdi_duplicate_key": cfdi(products=products_sheet(data=with_row(PRODUCTS, 2, 0,
                                                                         "01010101"))),
        "nomina_bank_key": [("c_Banco", banks_sheet(data=with_row(BANKS, 1, 0, "30")))],
        "cfdi_no_records": cfdi(units=trailing_empty(units_sheet(data=[]), columns=8)),
        # Read without fault, refused by the builder's check: longer than the field.
        "cfdi_long_name": cfdi(units=units_sheet(data=with_row(UNITS, 1, 1, "Nombre largo " * 9))),
    }
    # Made from cfdi.xls rather than from cells.
    derived = {"cfdi_encrypted", "cfdi_truncated", "cfdi_csv"}
    if only:
        workbooks = {k: v for k, v in workbooks.items() if k in only}
        derived &= set(only)
    with tempfile.TemporaryDirectory() as work:
        paths = []
        for name, sheets in workbooks.items():
            paths.append(os.path.join(work, name + ".fods"))
            write_fods(paths[-1], sheets)
        if paths:
            convert(paths, outdir, os.path.join(work, "profile"))
        if "cfdi_encrypted" in derived:
            encrypt(os.path.join(outdir, "cfdi.xls"),
                    os.path.join(outdir, "cfdi_encrypted.xls"), "clave",
                    os.path.join(work, "profile"))
    if "cfdi_truncated" in derived:
        # A workbook cut short, as an interrupted download leaves it.
        with open(os.path.join(outdir, "cfdi.xls"), "rb") as f:
            data = f.read()
        with open(os.path.join(outdir, "cfdi_truncated.xls"), "wb") as f:
            f.write(data[:len(data) // 3])
    if "cfdi_csv" in derived:
        # A CSV file given the name of a workbook.
        with open(os.path.join(outdir, "cfdi_csv.xls"), "w", encoding="utf-8") as f:
            f.write("c_ClaveProdServ,Descripción\r\n01010101,No existe en el catálogo\r\n")


def full(satdir, outdir):
    """The complete catalogs: product and bank keys stored as numbers, unit keys made of
    digits as numbers (05 as 5), the other unit keys as text, dates as date cells."""
    def rows(name):
        with open(os.path.join(satdir, name), encoding="utf-8", newline="") as f:
            return list(csv.reader(f))[1:]

    def date(text):
        return D.fromisoformat(text) if text else None

    def number(text):
        return int(text) if text.isdigit() else text

    products = [[Key(int(r[0]), 8), r[1], r[2], r[3], r[4] or None, date(r[5]), date(r[6]),
                 number(r[7]), r[8] or None] for r in rows("prodserv.csv")]
    units = [[int(r[0]) if r[0].isdigit() else r[0], r[1], r[2] or None, r[3] or None,
              date(r[4]), date(r[5]), r[6] or None] for r in rows("unidades.csv")]
    banks = [[Key(int(r[0]), 3), r[1], r[2], date(r[4]), date(r[5])]
             for r in rows("bancos.csv")]
    os.makedirs(outdir, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        cfdi_path = os.path.join(work, "catCFDI.fods")
        write_fods(cfdi_path, cfdi(products=products_sheet(data=products),
                                   units=catalog_sheet("Catálogo de unidades de medida.",
                                                       UNIT_HEADERS, units, EDITION)))
        nomina_path = os.path.join(work, "catNomina.fods")
        write_fods(nomina_path, [("c_Banco", banks_sheet(data=banks))])
        convert([cfdi_path, nomina_path], outdir, os.path.join(work, "profile"))


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "fixtures":
        fixtures(sys.argv[2], sys.argv[3:])
    elif len(sys.argv) == 4 and sys.argv[1] == "full":
        full(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)
