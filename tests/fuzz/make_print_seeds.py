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
