#!/usr/bin/env python3
"""Writes the text of members of a fixed- or variable-length PDS in a transmitted file.

Reads the raw bytes on its own (through xmit_reader.py) and translates with Python's
cp037 codec patched to EBCDIC 1047 and ISO 8859-1, so that the text extract tests have
expected files that do not come from the engine. Each record becomes one line:
translated, trailing bytes of X'20' or below dropped, then a line feed.

    member_text.py FILE.xmi MEMBER [MEMBER...] OUTDIR
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xmit_reader import Unload, be, logical_records, pds_units, table  # noqa: E402


def members(path):
    """Yields (name, records) in unload order."""
    recs = list(logical_records(open(path, 'rb').read()))
    u = pds_units(recs)
    recfm, lrecl = u[0x0049][0][0], be(u[0x0042][0])
    unload = Unload(recs)
    names = {}
    for e in unload.entries:
        if not e[11] & 0x80:
            names.setdefault(be(e[8:11]), e[0:8].rstrip(b'\x40').decode('cp037'))
    for ttr, blocks in unload.members():
        records = []
        for _, data in blocks:
            if recfm & 0xC0 == 0x80:
                records += [data[i:i + lrecl] for i in range(0, len(data), lrecl)]
            else:
                p = 4
                while p < len(data):
                    n = be(data[p:p + 2])
                    records.append(data[p + 4:p + n])
                    p += n
        yield names.get(ttr, '?'), records


def main():
    path, wanted, outdir = sys.argv[1], sys.argv[2:-1], sys.argv[-1]
    t = table()
    for name, records in members(path):
        if name not in wanted:
            continue
        lines = []
        for r in records:
            text = bytes(t[b] for b in r)
            while text and text[-1] <= 0x20:
                text = text[:-1]
            lines.append(text + b'\n')
        with open(os.path.join(outdir, name.lower() + '.txt'), 'wb') as f:
            f.write(b''.join(lines))


if __name__ == '__main__':
    main()
