#!/usr/bin/env python3
"""Writes the seeds of the import sources' readers (tests/fuzz/corpus/workbook, texttable and
xmlsource): workbooks as openpyxl and xlwt write them (and an .xlsx package stored without
compression, so that mutations reach its XML parts), text tables under schema.ini sections,
XML files with their item paths and rules. Run it from the repository's top folder; it needs
python3-openpyxl and python3-xlwt."""
import datetime, io, zipfile
import openpyxl, xlwt
from seeds import put

wb = openpyxl.Workbook(); ws = wb.active; ws.title = "Liste"
ws.append(["KZ", "Bez", "L", "Datum", "OK"])
ws.append([12, "Bogen", 12.5, datetime.date(2024, 3, 5), True])
ws.cell(row=2, column=4).number_format = "DD.MM.YYYY"
ws["F3"] = "inline"
buf = io.BytesIO(); wb.save(buf)
put("workbook", buf.getvalue(), "seed-xlsx")
zin = zipfile.ZipFile(io.BytesIO(buf.getvalue()))
out = io.BytesIO(); zout = zipfile.ZipFile(out, "w", zipfile.ZIP_STORED)
for item in zin.infolist():
    zout.writestr(item.filename, zin.read(item.filename))
zout.close()
put("workbook", out.getvalue(), "seed-xlsx-stored")
w = xlwt.Workbook(); s = w.add_sheet("Liste"); d = xlwt.easyxf(num_format_str="DD.MM.YYYY")
for c, v in enumerate(["KZ", "Bez", "L", "Datum", "OK"]):
    s.write(0, c, v)
s.write(1, 0, 12); s.write(1, 1, "Bogen"); s.write(1, 2, 12.5); s.write(1, 3, datetime.date(2024, 3, 5), d); s.write(1, 4, True)
b = io.BytesIO(); w.save(b)
put("workbook", b.getvalue(), "seed-xls")

put("texttable", b"Format=Delimited(;)\nColNameHeader=True\nCol1=KZ Long\nCol2=BEZ Text Width 20\nCol3=\"L mm\" Double\n--\n"
    b"IMEX=1;\nKZ;BEZ;L\n12;\"a;\"\"b\";12.5\n13;c;x\n", "seed-delimited")
put("texttable", b"Format=FixedLength\nColNameHeader=False\nCharacterSet=OEM\nCol1=KZ Integer Width 3\nCol2=BEZ Text Width 5\n"
    b"Col3=D Date Width 10\n--\nHDR=NO;MaxScanRows=2\n12 Bogen05.03.2024\n 13Rohr\x84\x9a 2024-12-31\n", "seed-fixed")
put("texttable", b"\n--\nIMEX=1;\nKZ,L,Bez\n12,12.5,abc\n13,2,def\n", "seed-guess")

put("xmlsource", b"position\nSIZE:M1=SIZE_B\n<list><position kz=\"4711\"><size b=\"100\" h=\"200\"/></position>"
    b"<position kz=\"12\"/></list>\n", "seed-position")
put("xmlsource", b"//position[@kz='4711']\n\n<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<list><g><position kz=\"4711\">t"
    b"</position></g><position/></list>\n", "seed-predicate")
put("xmlsource", b"/list/*\nA:B=C;D:E=F\n<list><a x=\"1\"/><b y=\"2\"><c z=\"3\"/></b></list>\n", "seed-star")
