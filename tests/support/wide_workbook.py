# wide_workbook.py <path> <rows> <attributes> <code>: an .xlsx workbook whose worksheet "Liste"
# holds a parts list (POS, KZ, MENGE, A, B, L, BEZ) of <rows> parts of the code <code>, each row's
# tag carrying <attributes> attributes beside its number, every tag below the reader's bound: a
# worksheet that Qt's reader, which checks a tag's attributes against each other, takes long for.
# The sheet import's tests (tests/jobs, tests/exchange) read it.
import sys, zipfile

path, rows, attrs, code = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
rel = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
extra = "".join(' x%d="1"' % i for i in range(attrs))


def cell(ref, value):
    if isinstance(value, int):
        return '<c r="%s"><v>%d</v></c>' % (ref, value)
    return '<c r="%s" t="inlineStr"><is><t>%s</t></is></c>' % (ref, value)


def row(n, values):
    cells = "".join(cell("%s%d" % ("ABCDEFG"[i], n), v) for i, v in enumerate(values))
    return '<row r="%d"%s>%s</row>' % (n, extra, cells)


sheet = [row(1, ["POS", "KZ", "MENGE", "A", "B", "L", "BEZ"])]
sheet += [row(i + 1, [i, code, 1 + i % 9, 200 + i % 700, 300, 1500, "Strang %d" % i]) for i in range(1, rows + 1)]
parts = {
    "[Content_Types].xml": '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    '<Default Extension="xml" ContentType="application/xml"/></Types>',
    "_rels/.rels": '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rId1" Type="' + rel + '/officeDocument" Target="xl/workbook.xml"/></Relationships>',
    "xl/workbook.xml": '<workbook ' + ns + ' xmlns:r="' + rel + '"><sheets><sheet name="Liste" sheetId="1" r:id="rId1"/></sheets></workbook>',
    "xl/_rels/workbook.xml.rels": '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rId1" Type="' + rel + '/worksheet" Target="worksheets/sheet1.xml"/></Relationships>',
    "xl/worksheets/sheet1.xml": '<worksheet ' + ns + '><sheetData>' + "".join(sheet) + '</sheetData></worksheet>',
}
with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
    for name, text in parts.items():
        z.writestr(name, text)
