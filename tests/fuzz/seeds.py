"""What the seed writers of tests/fuzz share: the corpus folder, writing one seed, and one 13-byte
cutting-file record."""
import hashlib, os, struct

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CORPUS = os.path.join(ROOT, 'tests', 'fuzz', 'corpus')


def put(target, data, name=None):
    """Writes one seed of a target; named by its content unless a name is given."""
    if isinstance(data, str):
        data = data.encode('utf-8')
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    name = name or 'seed-' + hashlib.sha1(data).hexdigest()[:12]
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)


def rec(code, a=0.0, b=0.0, c=0.0):
    """One cutting-file record: a code (a character or a byte) and three little-endian floats."""
    if isinstance(code, str):
        code = ord(code)
    return struct.pack('<Bfff', code, a, b, c)
