#!/usr/bin/env python3
"""Writes the seed corpus of the viewer's fuzz targets (tests/fuzz/corpus/viewer*/) from the
cutting files of the viewer's tests (tests/viewer/ViewerFixtures.h): part libraries in the run's
layout, plate files of the main program's layout and of the nesting module's. Run it from the
repository's top folder; found-* files beside the seeds are inputs that once failed and are kept."""
from seeds import put, rec


def records(table):
    last = max(table)
    return b''.join(table.get(i, b'\0' * 13) for i in range(last + 1))


square = [rec('M', 3, 1.5), rec('N', 1), rec('W', 66), rec('R', 100, 0), rec('R', 0, 100), rec('R', -100, 0),
          rec('R', 0, -100), rec('W', 48), rec('E')]
arcs = [rec('M', 3, 1.5), rec('N', 1), rec('W', 48), rec('R', 10, 5), rec('W', 66), rec('K', 0, 20, 3.1415927),
        rec('L', 0, 0, 5), rec('W', 70), rec('T', 6, 5, 0.5), rec('&', 65, 66, 32), rec('&', 49, -60, 50),
        rec('W', 48), rec('E')]

# --- part libraries ---
lib = {0: rec(' ', 2), 1: rec(' ', 5001), 2: rec(' ', 5001 + len(square))}
for i, r in enumerate(square + arcs):
    lib[5000 + i] = r
put('viewerparts', records(lib), 'seed-two-parts')
put('viewerparts', records({0: rec(' ', 1), 1: rec(' ', 3), 2: rec('M', 3, 1), 3: rec('N', 2000), 4: rec('E')}),
    'seed-repeat-and-pointer-into-directory')
put('viewerparts', bytes(38), 'seed-38-bytes')

# --- plate files: twelve plates of 3000 x 1500 mm in the main program's layout ---
plates = {0: rec('#', 12)}
at = 256
for p in range(1, 13):
    plates[p] = rec('*', at)
    plates[at] = rec(2, 3000, 1500, 1.5)
    plates[at + 1] = rec('X', 100, 100, 1)
    plates[at + 2] = rec('Y', 400, 100, 2)
    at += 3
put('viewerplates', records(plates), 'seed-twelve-plates')
# the nesting module's layout: header at 500, an 'R' before each 'X'
put('viewerplates', records({0: rec('#', 1), 1: rec('*', 500), 500: rec(2, 1000, 500, 1.5),
                             501: rec('R', 0, 0, 1.5707964), 502: rec('X', 500, 100, 1),
                             503: rec('R', 0, 0, 0.5), 504: rec('X', 100, 100, 2)}), 'seed-nested')
put('viewerplates', records({0: rec('#', 1), 1: rec('*', 2), 2: rec(200, 1e30, 1e-30, 1), 3: rec('X', 0, 0, 1)}),
    'seed-huge-plate')
