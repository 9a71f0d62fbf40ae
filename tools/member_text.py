#!/usr/bin/env python3
"""Writes the text of members of a fixed- or variable-length PDS in a transmitted file.

Reads the raw bytes on its own (through count_member_records.py's segment reader) and
translates with Python's cp037 codec patched to EBCDIC 1047 and ISO 8859-1, so that the
text extract tests have expected files that do not come from the engine. Each record
becomes one line: translated, trailing bytes of X'20' or below dropped, then a line feed.

    member_text.py FILE.xmi MEMBER [MEMBER...] OUTDIR
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from count_member_records import logical_records, text_units  # noqa: E402

# 1047 places a few characters differently from 037; NL and LF as z/OS pairs them with 819.
PATCH_1047 = {0x5F: 0x5E, 0xB0: 0xAC, 0xAD: 0x5B, 0xBD: 0x5D, 0xBA: 0xDD, 0xBB: 0xA8, 0x15: 0x85, 0x25: 0x0A}


def table():
    t = list(bytes(range(256)).decode('cp037').encode('latin-1'))
    for e, a in PATCH_1047.items():
        t[e] = a
    return bytes(t)


def members(path):
    """Yields (name, records) in unload order."""
    recs = list(logical_records(open(path, 'rb').read()))
    attrs = None
    for control, rec in recs:
        if control and rec[:6] == bytes([0xC9, 0xD5, 0xD4, 0xD9, 0xF0, 0xF2]) and attrs is None:
            u = text_units(rec, 10)
            if 0x003C in u and int.from_bytes(u[0x003C][0], 'big') == 0x0200:
                attrs = (u[0x0049][0][0], int.from_bytes(u[0x0042][0], 'big'))
    recfm, lrecl = attrs
    start = next(k for k, (c, r) in enumerate(recs) if c and r[:6] == bytes([0xC9, 0xD5, 0xD4, 0xD9, 0xF0, 0xF3]))
    body = []
    for control, rec in recs[start + 1:]:
        if control:
            break
        body.append(rec)
    copyr1, copyr2 = body[0], body[1]
    tracks = int.from_bytes(copyr1[26:28], 'big')
    extents = []
    for e in range(copyr2[0]):
        x = copyr2[16 + 16 * e:32 + 16 * e]
        first = int.from_bytes(x[6:8], 'big') * tracks + int.from_bytes(x[8:10], 'big')
        last = int.from_bytes(x[10:12], 'big') * tracks + int.from_bytes(x[12:14], 'big')
        extents.append((first, last - first + 1))
    k, names, done = 2, {}, False
    while not done:
        rec = body[k]
        k += 1
        for pos in range(0, len(rec), 276):
            if rec[pos:pos + 12] == bytes(12):
                done = True
                break
            block = rec[pos + 20:pos + 276]
            used, off = int.from_bytes(block[0:2], 'big'), 2
            while off < used and block[off] != 0xFF:
                ind = block[off + 11]
                ttr = int.from_bytes(block[off + 8:off + 11], 'big')
                if not ind & 0x80:
                    names.setdefault(ttr, block[off:off + 8].rstrip(b'\x40').decode('cp037'))
                off += 12 + 2 * (ind & 0x1F)
    while k < len(body):
        ttr, records, ended = None, [], False
        while not ended:
            rec = body[k]
            k += 1
            pos = 0
            while pos + 12 <= len(rec):
                cf = rec[pos:pos + 12]
                dl = int.from_bytes(cf[10:12], 'big')
                if ttr is None:
                    m = cf[1]
                    tt = int.from_bytes(cf[4:6], 'big') * tracks + int.from_bytes(cf[6:8], 'big') - extents[m][0]
                    tt += sum(c for _, c in extents[:m])
                    ttr = ((tt & 0xFFFF) << 8) | cf[8]
                if dl == 0:
                    ended = True
                    break
                data = rec[pos + 12:pos + 12 + dl]
                pos += 12 + dl
                if recfm & 0xC0 == 0x80:
                    records += [data[i:i + lrecl] for i in range(0, len(data), lrecl)]
                else:
                    p = 4
                    while p < len(data):
                        n = int.from_bytes(data[p:p + 2], 'big')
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
