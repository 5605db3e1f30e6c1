#!/usr/bin/env python3
"""Writes the seeds of the export's readers (tests/fuzz/corpus/dbftable and workbookrewrite):
dBASE tables of every field type and code-page mark, and workbooks as openpyxl writes them
(plain, and with what a rewrite refuses) and as a hand-made minimal package. Run it from the
repository's top folder; it needs python3-openpyxl."""
import io, struct, sys, zipfile
from seeds import put


def dbf(fields, records, mark=0x57, version=0x03, count=None):
    header_size = 32 + 32 * len(fields) + 1
    record_size = 1 + sum(f[2] for f in fields)
    out = struct.pack('<BBBBIHH', version, 124, 12, 15, len(records) if count is None else count, header_size, record_size)
    out += b'\0' * 17 + bytes([mark]) + b'\0\0'
    for name, typ, length, dec in fields:
        out += name.encode('ascii').ljust(11, b'\0') + typ.encode('ascii') + b'\0' * 4 + bytes([length, dec]) + b'\0' * 14
    out += b'\r'
    for deleted, values in records:
        out += b'*' if deleted else b' '
        for (name, typ, length, dec), v in zip(fields, values):
            out += v.ljust(length)[:length]
    return out + b'\x1a'


fields = [('POS', 'N', 11, 0), ('BEZ', 'C', 20, 0), ('L', 'N', 10, 2), ('AM', 'D', 8, 0), ('OK', 'L', 1, 0), ('M', 'M', 10, 0)]
rows = [(False, [b'          1', b'Bogen 90', b'   1000.00', b'20030201', b'T', b'']),
        (True, [b'          2', b'L\xe4nge', b'     12.50', b'        ', b'F', b'']),
        (False, [b'', b'\x84\x94\x81', b'xx', b'2003021', b'?', b''])]
put('dbftable', dbf(fields, rows), 'seed-types')
put('dbftable', dbf(fields, rows, mark=0x02), 'seed-oem')
put('dbftable', dbf(fields, rows, count=9), 'seed-count-too-high')
put('dbftable', dbf(fields[:1], []), 'seed-empty')
put('dbftable', dbf(fields, rows, version=0x8B), 'seed-memo-version')

try:
    import openpyxl
    from openpyxl.styles import Font
except ImportError:
    sys.exit('python3-openpyxl is needed for the workbook seeds')


def book(change=None):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = 'Liste'
    ws.append(['POS', 'BEZ', 'L', 'OK'])
    ws.append([1, 'Bogen', 12.5, True])
    ws['C2'].number_format = '0.00'
    if change:
        change(wb, ws)
    data = io.BytesIO()
    wb.save(data)
    return data.getvalue()


put('workbookrewrite', book(), 'seed-plain')
put('workbookrewrite', book(lambda wb, ws: wb.create_sheet('Zwei').append(['x', 2])), 'seed-two-sheets')
put('workbookrewrite', book(lambda wb, ws: ws.__setitem__('D3', '=1+1')), 'seed-formula')
put('workbookrewrite', book(lambda wb, ws: ws.merge_cells('A1:B1')), 'seed-merged')
put('workbookrewrite', book(lambda wb, ws: setattr(ws['B2'], 'font', Font(bold=True))), 'seed-bold')

# A minimal package by hand: inline and shared texts, a date cell, sparse references.
parts = {
    '[Content_Types].xml': '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>',
    'xl/workbook.xml': '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
                       'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
                       '<sheets><sheet name="Liste" sheetId="1" r:id="rId1"/></sheets></workbook>',
    'xl/_rels/workbook.xml.rels': '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                                  '<Relationship Id="rId1" Target="worksheets/sheet1.xml"/></Relationships>',
    'xl/sharedStrings.xml': '<sst><si><t>POS</t></si><si><r><t>B</t></r><r><t>EZ</t></r></si><si><t>x_x000D_y</t></si></sst>',
    'xl/worksheets/sheet1.xml': '<worksheet><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c><c t="s"><v>1</v></c></row>'
                                '<row r="3"><c r="B3" t="inlineStr"><is><t>frei</t></is></c><c r="C3" t="d"><v>2003-02-01T00:00:00</v></c>'
                                '<c r="D3" t="b"><v>1</v></c><c r="E3"><v>1e3</v></c><c r="F3" t="s"><v>2</v></c></row></sheetData></worksheet>',
}
data = io.BytesIO()
with zipfile.ZipFile(data, 'w') as z:
    for name, text in parts.items():
        z.writestr(name, text)
put('workbookrewrite', data.getvalue(), 'seed-minimal')
