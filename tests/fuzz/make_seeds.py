#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets (tests/fuzz/corpus/<target>/) from the tests and the
demo catalogue sources. Run it from the repository's top folder after changing those sources;
inputs that once made a target fail live beside the seeds as found-* files and are kept."""
import os, re, struct, glob, sqlite3
from seeds import ROOT, put, rec


def c_strings(path, pattern=r'"((?:[^"\\\n]|\\.)*)"'):
    """The string literals of a test source (those the pattern's first group takes), escapes decoded."""
    text = open(os.path.join(ROOT, path), encoding='utf-8').read()
    out = []
    for m in re.finditer(pattern, text):
        s = m.group(1)
        s = re.sub(r'\\(.)', lambda e: {'n': '\n', 't': '\t', 'r': '\r', '\\': '\\', '"': '"'}.get(e.group(1), '\\' + e.group(1)), s)
        out.append(s)
    return out


def part_sections():
    for path in sorted(glob.glob(os.path.join(ROOT, 'data', 'catalog', 'parts', '*.part'))):
        section, lines = None, []
        for line in open(path, encoding='utf-8').read().split('\n') + ['[End]']:
            m = re.match(r'^\[(\w+)\]\s*$', line)
            if m:
                if section and section != 'Tests' and lines:
                    yield section, '\n'.join(lines).strip('\n')
                section, lines = m.group(1), []
            elif section:
                lines.append(line)


# --- evaluator: the statements of the evaluator tests' tables ---
for s in c_strings('tests/script/test_eval.cpp', r'\{"((?:[^"\\\n]|\\.)*)",'):
    if 0 < len(s) < 200:
        put('eval', s)
put('eval', 'x = 7/0\nA*B/1000000\nint(2147483648.5)\n-2147483649\n1e308*10\n"%i mm;B;H"')

# --- script engine: the demo parts' scripts, the run tests' scripts ---
for section, text in part_sections():
    put('script', text)
put('script', 'repeat\nlet n = n + 1\nloop')
put('script', 'macro r\n  run r\nendm\nrun r')
put('script', 'on let, , After\nlet z = 1\nmacro After\n  let w = w + 5\nendm')
put('script', 'macro M\n  parameters a, b\n  return a*b, "m"\nendm\nrun M, 2, 3\nretval r\nthrow "%2147483648f %lf", r')
put('script', 'include Kanal\nmacro Flaeche\n  tag 1, "%.2147483648f", A\n  return 2*(A+B)*L/1000000, "m²"\nendm')

# --- sectioned texts (update.inf, module settings) ---
put('inisections', '[Database Version]\nRiduVez = 1.109\nJobs = quiet\n')
put('inisections', '[Main]\nName = "a; b"\nName = other\nPath = C:\\data ; comment\nx=1\n[ A ]\n= 5\nKey = "\n[main]\nNew = 2\n')
put('inisections', 'line~\ncontinued = yes\n[s]\nk="quoted"\n\t tab\t=\tv\n')

# --- settings files written by hand ---
put('settings', '; Kestrin\n# IT\n\n[config]\ndata path = /srv/data   \nOpen Catalog=0\nUnknown = kept\n\n[Hooks]\nOnGenerate = site, MyHook\n')
put('settings', '[Config]\nData Path = C:\\Temp\\new\nQuoted = "C:\\\\Temp"\nBlanks = "  x  "\n[Printers\\Default Printer]\nDevMode = 5\n')
put('settings', b'\xef\xbb\xbf; Einstellungen\r\n[Config]\r\nKatalog = Ma\xc3\x9f\r\n')
put('settings', b'[Config]\nKatalog = Ma\xdf\n')
put('settings', '[Config]\nCatalog%20Database%20Path=/srv/k\n[Printers]\nDefault%20Printer\\DevMode=1\n')
put('settings', '[Config]\nOpen Catalog = 0\nopen catalog = 7\nVersion =\n[Config]\nC = 3\n[Hooks]')

# --- the files a start reads: a language file, "--", the machine settings ---
def language_seeds():
    english = open(os.path.join(ROOT, 'resources', 'Kestrin_ENU.lng'), 'rb').read()
    german = open(os.path.join(ROOT, 'resources', 'Kestrin_DEU.lng'), 'rb').read()
    kept, toolbar = [], False
    for line in english.split(b'\n'):
        if line.startswith(b'['):
            toolbar = line.startswith(b'[Toolbar ')
        if not toolbar:
            kept.append(line)
    return [english, german, english[:len(english) // 2], b'\n'.join(kept),
            english.decode('utf-8')[:3000].encode('utf-16'), b'']


for i, language in enumerate(language_seeds()):
    settings = [b'[Config]\nCatalog Database Path = /srv/k\nOpen Catalog = 1\nLocale = DEU\n',
                b'\xef\xbb\xbf[config]\r\nopen catalog=0\r\nKatalog = Ma\xdf\r\n[Plugins\\Tools]\r\nA = 1\r\n'][i % 2]
    put('startfiles', language + b'\n--\n' + settings)

# --- tokenizer: option byte, then the texts of the tokenizer tests ---
for i, s in enumerate(c_strings('tests/script/test_tokenizer.cpp', r'\{ "[^"]*", "((?:[^"\\\n]|\\.)*)"')):
    if 0 < len(s) < 100:
        put('tokenizer', bytes([i * 37 % 256]) + s.encode('utf-8'))

# --- formatter and numbers ---
for s in c_strings('tests/platform/test_core.cpp'):
    if '%' in s and len(s) < 60:
        put('format', s + '\n1.5\n#7\ntext')
put('format', '%2147483648f\n1')
put('format', '%.2147483648f\n1')
put('format', '%2147483648f;1')
put('format', '1e308\n-1e308\nnan\ninf\n0x10\n  12abc\n-2147483649')

# --- cutting files: small hand-made part and plate files ---
part = rec(' ', 1) + rec(' ', 3) + rec('M', 1, 0.8) + rec('N', 1) + rec('W', 66) + rec('R', 100, 0) \
    + rec('K', 0, 50, 3.1415927) + rec('T', 3, 10, 0) + rec('&', 65, 66, -60) + rec('L', 0, 0, 5) + rec('W', 48) + rec('E')
put('cutfile', part)
plate = rec(' ', 1) + rec(' ', 2) + rec(2, 3000, 1500, 0.8) + rec('X', 10, 20, 1) + rec('R', 0, 0, 1.5707964) + rec('Y', 500, 20, 1)
put('cutfile', plate)
put('cutfile', rec(' ', 5) + rec(' ', 1e30) + rec(' ', float('nan')) + rec(' ', -3))

# --- catalogue: changes made to the demo (see fuzz_catalog.cpp) ---
tables = sorted(re.findall(r'CREATE TABLE (\w+)', open(os.path.join(ROOT, 'data', 'schema', 'catalog.sql')).read()))
tables = sorted(tables + ['sqlite_sequence'])
def cell(table, column, row, text):
    cols = re.search(r'CREATE TABLE %s \((.*?)\n\);' % table, open(os.path.join(ROOT, 'data', 'schema', 'catalog.sql')).read(), re.S).group(1)
    names = [l.strip().split()[0] for l in cols.split('\n') if l.strip() and not l.strip().startswith(('PRIMARY', 'UNIQUE'))]
    t = text.encode('utf-8')
    return b'C' + bytes([tables.index(table), names.index(column), row, 3, len(t)]) + t
put('catalog', b'', 'seed-demo-as-is')
put('catalog', cell('Aufmass', 'Gruppen', 0, '1e308'), 'found-gruppen-1e308')
put('catalog', cell('Aufmass', 'Gruppen', 0, 'nan,abc,inf'))
put('catalog', cell('Regeln', 'Dicke', 0, 'x') + cell('Konstanten', 'Wert_DEU', 0, '1/0'))
put('catalog', cell('Teile', 'Formulas', 0, 'macro Flaeche\n  return 1e308*10, "m"\nendm'))
# Damage the bytes of a built demo (the pristine copy, not the program's working file): the collation
# name of Teile.Remarks_DEU, and zeroed pages.
demo = os.path.join(ROOT, 'build', 'demo-files', 'RiduVez.kdb')
if os.path.exists(demo):
    data = open(demo, 'rb').read()
    i = data.find(b'Remarks_DEU TEXT COLLATE NOCASE')
    if i >= 0:
        put('catalog', b'B' + struct.pack('<I', i + len('Remarks_DEU TEXT COLLATE NOCAS')) + b'F', 'found-collation-name')
    con = sqlite3.connect(demo)
    try:
        pages = dict(con.execute("SELECT name, max(pageno) FROM dbstat WHERE pagetype = 'leaf' GROUP BY name"))
    except sqlite3.Error:
        pages = {}
    for table in ('Teile', 'Regeln', 'Konstanten', 'Aufmass'):
        if table in pages:
            put('catalog', b'F' + struct.pack('<IH', (pages[table] - 1) * 4096, 4096) + b'\0', 'found-zero-page-' + table)
    put('catalog', b'B' + struct.pack('<I', 18) + b'\x07' + b'B' + struct.pack('<I', 28) + b'\xff')
