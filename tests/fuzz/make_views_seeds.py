#!/usr/bin/env python3
"""Writes the seed corpus of the views' DXF fuzz target (tests/fuzz/corpus/viewsdxf/) from the
drawings of tests/fixtures/views and the demo catalogue, and a few small texts the reader must
take apart: CR LF ends, a file cut off inside an entity, values that are no numbers. Run it from
the repository's top folder."""
import os
from seeds import ROOT, put


for folder, name in (('tests/fixtures/views', 'flange.dxf'), ('tests/fixtures/views', 'pattern.dxf'),
                     ('tests/fixtures/views', 'offset.dxf'), ('data/catalog/files', 'TS_flange.dxf')):
    with open(os.path.join(ROOT, folder, name), 'rb') as f:
        put('viewsdxf', f.read(), 'seed-' + name.replace('.', '-'))
put('viewsdxf', '0\r\nSECTION\r\n2\r\nENTITIES\r\n0\r\nLINE\r\n8\r\n7\r\n10\r\n0\r\n20\r\n0\r\n11\r\n100\r\n21\r\n50\r\n0\r\nENDSEC\r\n0\r\nEOF\r\n',
    'seed-crlf-line')
put('viewsdxf', '0\nSECTION\n2\nENTITIES\n0\nARC\n10\n5\n20\n5\n40\n3\n50\n350\n51\n10\n0\nPOLYLINE\n70\n1\n0\nVERTEX\n10\n1\n20\n1\n',
    'seed-cut-off')
put('viewsdxf', b'0\nSECTION\n2\nHEADER\n9\n$EXTMIN\n10\nx\n20\n-1e999\n9\n$EXTMAX\n10\n1e308\n20\n99999999999\n0\nENDSEC\n'
    b'0\nSECTION\n2\nENTITIES\n0\nCIRCLE\n10\nnan\n20\ninf\n40\n-5\n0\nTEXT\n1\n\xe4\xf6\xfc\n0\nENDSEC\n0\nEOF\n',
    'seed-no-numbers')
