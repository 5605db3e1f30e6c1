#!/usr/bin/env python3
"""Writes the seed corpus of the printing road's fuzz targets (tests/fuzz/corpus/print*/) from the
cutting-file layout of docs/cutting-files.md, the drawings of tests/fixtures/print and texts of
the printing tests. Run it from the repository's top folder; found-* files beside the seeds are
inputs that once made a target fail and are kept."""
import os, shutil
from seeds import ROOT, put, rec


def records(table):
    """{index: record}; places never written are 13 zero bytes."""
    last = max(table)
    return b''.join(table.get(i, b'\0' * 13) for i in range(last + 1))


square = [rec('M', 3, 1.25), rec('N', 1), rec('W', 66), rec('R', 100, 0), rec('R', 0, 100), rec('R', -100, 0),
          rec('R', 0, -100), rec('W', 48), rec('E')]
arcs = [rec('M', 3, 2), rec('W', 48), rec('R', 10, 5), rec('W', 66), rec('K', 0, 20, 3.1415927), rec('L', 0, 0, 5),
        rec('W', 70), rec('T', 6, 5, 0.5), rec('&', 65, 66, 32), rec('&', 49, -60, 50), rec('W', 48), rec('E')]

# --- part libraries, compact (data right after the directory) and in the run's own layout ---
compact = {0: rec(' ', 2), 1: rec(' ', 4), 2: rec(' ', 4 + len(square))}
for i, r in enumerate(square + arcs):
    compact[3 + i] = r
put('printcutfiles', records(compact), 'seed-parts-compact')
full = {0: rec(' ', 1), 1: rec(' ', 5001)}
for i, r in enumerate(square):
    full[5000 + i] = r
put('printcutfiles', records(full), 'seed-parts-run-layout')

# --- plate files whose part library is the file itself: a plate and two parts in one ---
both = {0: rec('#', 1), 1: rec(' ', 4), 2: rec(3, 2000, 1000, 1.25), 3: rec('M', 3, 1), 4: rec('X', 0, 0, 1),
        5: rec('R', 0, 0, 1.57), 6: rec('X', 300, 0, 1), 7: rec('Y', 600, 100, 1), 8: rec('E')}
both[1] = rec('*', 2)
put('printcutfiles', records(both), 'seed-plate-three')
put('printcutfiles', records({0: rec('#', 1), 1: rec('*', 2), 2: rec(200, 1000, 500, 1), 3: rec('X', 0, 0, 1)}),
    'seed-plate-count-200')
put('printcutfiles', records({0: rec('#', 1), 1: rec('*', 99)}), 'seed-plate-past-end')
put('printcutfiles', bytes(38), 'seed-38-bytes')

# --- drawings ---
for name in ('drawing.dxf', 'arc350.dxf', 'part.exf', 'unknown.exf'):
    with open(os.path.join(ROOT, 'tests', 'fixtures', 'print', name), 'rb') as f:
        data = f.read()
    put('printdrawings', data, 'seed-' + name.replace('.', '-'))
put('printdrawings', '0\nSECTION\n2\nENTITIES\n0\nPOLYLINE\n70\n1\n0\nVERTEX\n10\n1\n20\n2\n0\nSEQEND\n0\nENDSEC\n0\nEOF\n',
    'seed-polyline')

# --- definitions and parameter texts ---
put('printdefinitions', '[Report]\nTitle = "A; B" ; comment\nKey=first\nkey=second\n[Include]\nlib1=a\nlib2=b\n'
    '[Body]\nItems = "x, y", (1, 2), 7,\nJoined = one ~\r\n two\n', 'seed-definition')
put('printdefinitions', '#9100  /&"Bad Name" /h3 /e', 'seed-parameters')
put('printdefinitions', '[ spaced ]\nLonely = "\n[s]\na=1\nb=2\nc=3\nr=4\ns=5\n', 'seed-map-order')

# --- texts of pages ---
for text in ('&left(3,abcdef)', '&eval(2/3,.2) &dec(1,s) &dec(1/3,8.3)', '&if(abc,yes,no)&switch(2,a,b,c)',
             '&xlat(B,a\\x,b\\y)', '&wrap(aaaa bbbb cccc dddd eeee,10,2)', 'R&D &label; &label.x &',
             '&today($d-$b-$Y $q $$) &date(24.12.23,$A)', '&jobs(Jobs,Job_Title,1=1; DELETE FROM Jobs)',
             '&upper(&left(2,&lower(ABCD))) &field(x) a\\nb', 'A4711B', '\u00c7123\u00c8ab'):
    put('printtexts', text)

# --- report layouts: entry widths, long values and page sections ---
LONG_ROWS = ("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 15) "
             "SELECT x AS N, printf('%.4000c', 'x') AS V, 'alpha beta ' || printf('%.300c', 'W') || ' gamma' AS W, "
             "char(128512, 32, 97, 128512) AS E FROM c")
put('printreports', '[Init]\nSQL = ' + LONG_ROWS + '\n[Layout]\nFirst Page = Head, 100, 40\nOther Pages = Head, 60, 40\n'
    '[Head]\nT = 0, 0, "Long values &page/&pages"\n[Report]\nN = 0, 0, N\nV = 100, 0, V, , L, 1\n',
    'seed-width-token-one-over-long-values')
# Fewer and shorter rows where they are wrapped: an input must stay quick under the sanitizers.
WRAPPED_ROWS = LONG_ROWS.replace('x < 15', 'x < 4').replace('%.4000c', '%.1200c')
put('printreports', '[Init]\nSQL = ' + WRAPPED_ROWS + '\n[Layout]\nFirst Page = , 0, 3\nOther Pages = , 0, 2\n'
    'Report Summary = RS, 0\n[Fonts]\nDefault = "DejaVu Sans", -30, 0, 0\nTiny = "DejaVu Sans", 1, 0, 0\n'
    '[Formats]\nBoth = "%s %s", W, V\n[Report]\nV = 100, 0, V, , L, 40\nW = 600, 0, W, Default, R, 250\n'
    'B = 900, 0, Both, Tiny, C, 30\nE = 1500, 0, E, , L, 35\nH = 1800, 0, "one^two three four^^five", , L, 90\n'
    '[RS]\nS = 0, 20, "Rows: &row", , L, 50\n', 'seed-widths-over-long-values')
put('printreports', '[Init]\nSQL = SELECT i.N AS N, i.N % 3 AS G FROM (WITH RECURSIVE c(N) AS (SELECT 1 UNION ALL '
    'SELECT N + 1 FROM c WHERE N < 40) SELECT N FROM c) i\n[Layout]\nFirst Page = First, 300, 0\n'
    'Other Pages = Other, 100, 7\nNew Page = G\nPage Summary = PS, 0\nReport Summary = RS, 150\nSummary Items = N\n'
    '[First]\nRows = 99999999999\nHeight = -5\nT = 0, 0, "first"\n[Other]\nRows = -1\nHeight = 100000\n'
    'T = 0, 0, "other"\n[Report]\nN = 0, 0, N, , L, 20\n[PS]\nS = 0, 0, "&sum(N)"\n[RS]\nS = 0, 0, "&sum(0)"\n',
    'seed-page-sections')
put('printreports', '[Init]\nSQL = SELECT 1 AS N\n[Layout]\nFirst Page = H, 0, 0\nOther Pages = H, 0, 0\n'
    'Title Page = H\n[H]\nRows = 0\nT = 0, 0, "title"\n', 'seed-page-sections-without-rows')
