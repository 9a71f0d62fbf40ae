#!/usr/bin/env python3
"""Counts the records of every member of the partitioned data sets in transmitted files.

Reads the raw bytes on its own (segments, INMR02, IEBCOPY unload header, directory,
member data, through xmit_reader.py) so that the extract tests can compare the engine
against numbers that do not come from the engine. Prints one line per member in unload order:

    <file> <member> <records> <blocks> <largest block> <bytes of all blocks>

where records are counted by the data set's RECFM (F: block length / LRECL, V: RDWs,
spanned records counted once, U: one per block).
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xmit_reader import Unload, be, logical_records, pds_units  # noqa: E402


def ebcdic_name(b):
    # Member names: letters, digits, national characters; cp1047 through Python's cp500
    # is close enough for A-Z, 0-9, @, #, $.
    return b.rstrip(b'\x40').decode('cp500')


def count_file(path):
    records = list(logical_records(open(path, 'rb').read()))
    # The first INMR02 of the PDS's group carries its attributes.
    u = pds_units(records)
    attrs = {
        'recfm': u[0x0049][0][0],
        'lrecl': be(u[0x0042][0]),
        'blksize': be(u[0x0030][0]),
    }
    unload = Unload(records)
    entries = [(e[0:8], be(e[8:11]), bool(e[11] & 0x80)) for e in unload.entries]
    letter = {0x80: 'F', 0x40: 'V', 0xC0: 'U'}[attrs['recfm'] & 0xC0]
    spanned = bool(attrs['recfm'] & 0x08)
    out = []
    for first_ttr, blocks in unload.members():
        nrec, nblocks, largest, total = 0, 0, 0, 0
        for cf, data in blocks:
            if cf[0] == 0xE0:
                continue
            dl = be(cf[10:12])
            nblocks += 1
            largest = max(largest, dl)
            total += dl
            if letter == 'F':
                nrec += dl // attrs['lrecl']
            elif letter == 'U':
                nrec += 1
            else:
                p = 4
                while p < len(data):
                    r = be(data[p:p + 2])
                    code = data[p + 2] if spanned else 0
                    if code in (0, 3):
                        nrec += 1
                    p += r
        mains = [n for n, t, a in entries if t == first_ttr and not a]
        aliases = [n for n, t, a in entries if t == first_ttr and a]
        names = mains or aliases
        if names:
            out.append((ebcdic_name(names[0]), nrec, nblocks, largest, total))
    return out


def main():
    for path in sys.argv[1:]:
        for name, n, blocks, largest, total in count_file(path):
            print(os.path.basename(path), name, n, blocks, largest, total)


if __name__ == '__main__':
    main()
