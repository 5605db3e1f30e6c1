#!/usr/bin/env python3
"""Writes the seed corpus of the nesting module's fuzz target (tests/fuzz/corpus/tessellor/): part
files with an outline, holes and moves between them, and plate files in both layouts of
docs/cutting-files.md. Run it from the repository's top folder."""
from seeds import put, rec


def records(table):
    """{index: record}; places never written are 13 zero bytes."""
    last = max(table)
    return b''.join(table.get(i, b'\0' * 13) for i in range(last + 1))


# A plate of 200 x 100 with a round hole (a move, then a circle) and a notch of an arc.
part = [rec('M', 1, 1.0), rec('N', 1), rec('W', 48), rec('R', 50, 50), rec('W', 66), rec('L', 0, 0, 10),
        rec('W', 48), rec('R', -50, -50), rec('W', 66), rec('R', 200, 0), rec('R', 0, 100), rec('R', -80, 0),
        rec('K', -20, 0, -3.1415927), rec('R', -80, 0), rec('R', 0, -100), rec('W', 48), rec('E')]
table = {0: rec(' ', 2), 1: rec(' ', 5001), 2: rec(' ', 5001 + len(part))}
for i, r in enumerate(part + part):
    table[5000 + i] = r
put('tessellor', records(table), 'seed-parts-outline-holes')

# Plate files: the main program's layout (header at 256, X and Y) and the nesting module's (500, R X).
put('tessellor', records({0: rec('#', 1), 1: rec('*', 256), 256: rec(2, 3000, 1500, 1), 257: rec('X', 0, 0, 1),
                          258: rec('Y', 10, 0, 2)}), 'seed-plates-main')
put('tessellor', records({0: rec('#', 2), 1: rec('*', 500), 2: rec('*', 503), 500: rec(1, 2750, 1500, 1),
                          501: rec('R', 0, 0, 1.5707964), 502: rec('X', 20, 20, 1), 503: rec(0, 3000, 1500, 1)}),
    'seed-plates-nested')
put('tessellor', bytes(38), 'seed-38-bytes')
