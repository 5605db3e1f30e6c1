#!/usr/bin/env python3
"""Writes the seeds of the Zephor reader (tests/fuzz/corpus/zephor): its settings, a line "--" and a
record file, from the fixtures of tests/fixtures/zephor and a few files of the format's corners.
Run it from the repository's top folder."""
import os
from seeds import ROOT, put

FIXTURES = os.path.join(ROOT, 'tests', 'fixtures', 'zephor')


def fixture(name):
    return open(os.path.join(FIXTURES, name), 'rb').read()


put('zephor', fixture('zephor.ini') + b'\n--\n' + fixture('records.txt'), 'seed-sample')
put('zephor', fixture('records.txt'), 'seed-no-settings')
put('zephor', b'[Init]\nKey field = KZ\nSeparator = ";"\nKey field = C\n[Keys]\nr1 = 4711\n[4711]\nD = M1\n\n--\n'
    b'* comment\r\n!F A B C D\r\na;;R1;5\r\n!D{,}\r\n"x",y,r1,\t7,\r\n!X\r\n', 'seed-key-crlf')
put('zephor', b'[Translate]\nM = T\n[T]\nv = a\rb\nDefault = d\n[Field Names]\nl\xe4nge = M1\n--\n'
    b'!F L\xe4nge M\n1,v\n2,w\n!D{\t}\n3\tv\n', 'seed-translate-1252')
