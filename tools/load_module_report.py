#!/usr/bin/env python3
"""Writes the formatted report of load modules in a transmitted load library.

Decodes the raw bytes on its own (through xmit_reader.py's reading of the unload and its
EBCDIC 1047 table), so that the load-module report tests have expected files that do not
come from the engine. One file per module, named after the member in lower case, lines
ended by a line feed.

    load_module_report.py FILE.xmi MEMBER [MEMBER...] OUTDIR
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xmit_reader import Unload, be, logical_records, pds_units, table  # noqa: E402

T = table()
TYPE_NAMES = {0: 'CSECT', 2: 'EXTRN', 3: 'ENTRY', 4: 'CSECT', 5: 'COM', 6: 'DXD', 10: 'WXTRN', 13: 'CSECT',
              14: 'CSECT', 15: 'COM'}
SECTIONS = (0, 4, 5, 13, 14, 15)


def text(b):
    return ''.join(chr(T[c]) for c in b)


def library(path):
    """(dsn, directory entries as raw bytes, {ttr: [records]})."""
    recs = list(logical_records(open(path, 'rb').read()))
    u = pds_units(recs)
    dsn = '.'.join(text(q) for q in u[0x0002]) if u is not None else None
    unload = Unload(recs)
    members = {ttr: [data for _, data in blocks] for ttr, blocks in unload.members()}
    return dsn, unload.entries, members


class Entry:
    def __init__(self, raw, esdid, flags_valid):
        self.raw = bytearray(raw)
        self.type = raw[8] & 0x0F
        self.raw[8] = self.type
        if self.type in (0, 4, 13, 14) and not flags_valid:
            self.raw[12] = 0
        self.esdid = esdid
        self.address = be(raw[9:12])
        self.length = be(raw[13:16]) if self.type in (0, 4, 5, 6, 13, 14, 15) else 0
        self.owner = be(raw[14:16]) if self.type == 3 else 0
        self.rld = []
        self.translator = b''
        self.identify = b''


def read_module(blocks):
    cesd, text_at, idr, linkedit, sym = [], None, {}, b'', b''
    size_hint = 0
    chunks = []
    for r in blocks:
        if text_at is not None:
            chunks.append((text_at, r))
            text_at = None
            continue
        kind = r[0]
        if kind == 0x20:
            esdid = be(r[4:6])
            for at in range(8, len(r), 16):
                if r[at + 8] != 0x07:
                    cesd.append(Entry(r[at:at + 16], esdid, bool(r[1] & 0x80)))
                esdid += 1
        elif kind == 0x80:
            sub = r[2] & 0x7F
            idr[sub] = idr.get(sub, b'') + r[3:]
            if sub == 2:
                linkedit = idr[2]
        elif kind == 0x40:
            sym += r[4:]
        elif kind in (0x01, 0x02, 0x03, 0x0D, 0x0E, 0x0F):
            if kind & 0x01:
                text_at = be(r[9:12])
            if kind & 0x02:
                data = r[16:16 + be(r[6:8])]
                pos, pair = 0, True
                while pos < len(data):
                    if pair:
                        rp, pp = data[pos:pos + 2], be(data[pos + 2:pos + 4])
                        pos += 4
                        if pos >= len(data):
                            break
                        section = next(e for e in cesd if e.esdid == pp and e.type in (0, 4, 13, 14))
                    flag = data[pos]
                    section.rld.append(rp + bytes([flag & 0xFE]) + data[pos + 1:pos + 4])
                    pair = not flag & 0x01
                    pos += 4
    # Translator groups: ESDID list, count, entries.
    data, pos = idr.get(4, b''), 0
    while pos < len(data):
        ids = []
        while True:
            v = be(data[pos:pos + 2])
            pos += 2
            ids.append(v & 0x7FFF)
            if v & 0x8000:
                break
        n = data[pos] + 1
        entries = data[pos + 1:pos + 1 + 15 * n]
        pos += 1 + 15 * n
        for i in ids:
            next(e for e in cesd if e.esdid == i and e.type != 3).translator = entries
    data, pos = idr.get(8, b''), 0
    while pos < len(data):
        n = data[pos + 5]
        next(e for e in cesd if e.esdid == be(data[pos:pos + 2]) and e.type in (0, 13)).identify = data[pos + 6:pos + 6 + n]
        pos += 6 + n

    def key(e):
        if e.type in SECTIONS:
            return (0, e.address, e.length)
        if e.type == 3:
            return (1, e.address, 0)
        if e.type == 6:
            return (2, e.address, 0)
        return (3, 0, 0)
    cesd.sort(key=key)
    return cesd, chunks, linkedit, sym, size_hint


def hex_block(out, heading, data, start):
    if heading is not None:
        out.append(heading)
    for at in range(0, len(data), 32):
        part = data[at:at + 32]
        groups = []
        for g in range(8):
            groups.append(''.join('%02X' % b for b in part[4 * g:4 * g + 4]).ljust(8))
        hexes = ' '.join(groups[:4]) + '  ' + ' '.join(groups[4:])
        chars = ''.join(chr(T[b]) if 33 <= T[b] <= 126 else ' ' for b in part).ljust(32)
        out.append('%08X   %s   |%s|' % (start + at, hexes, chars))


def report(dsn, name, entry, entries, blocks):
    cesd, chunks, linkedit, sym, _ = read_module(blocks)
    size, entry_point = be(entry[22:25]), be(entry[27:30])
    module = bytearray(size)
    for at, r in chunks:
        module[at:at + len(r)] = r
    out = ['Dump of %s(%s)' % (dsn, name), '']
    hex_block(out, 'Directory Entry:', entry, 0)
    out.append('Module size: %06X (%d)' % (size, size))
    out.append('Entry point: %06X' % entry_point)
    a1, a2, f1, f2 = entry[20], entry[21], entry[30], entry[31]
    line = 'Attributes:  RMODE(' + ('ANY)' if f2 & 0x10 else '24)')
    line += {0: '', 1: ',AMODE(64)', 2: ',AMODE(31)', 3: ',AMODE(ANY)'}[f2 & 3]
    if a2 & 0x01:
        line += ',REUS(REFR)'
    elif a1 & 0x80:
        line += ',REUS(RENT)'
    elif a1 & 0x40:
        line += ',REUS(SERIAL)'
    for bit, word in ((0x10, ',TEST'), (0x08, ',OL'), (0x20, ',OVLY'), (0x04, ',SCTR')):
        if a1 & bit:
            line += word
    if not a1 & 0x02:
        line += ',NX'
    if f1 & 0x20:
        line += ',ALIGN4K'
    if f1 & 0x08:
        # Main entries here carry neither scatter nor SSI data: the code's field is at 33.
        line += ',AC(%d)' % entry[34]
    out.append(line)
    if not entry[11] & 0x80:
        for e in entries:
            if e[11] & 0x80 and e[8:11] == entry[8:11]:
                out.append('Alias %s entry point: %06X' % (text(e[0:8]), be(e[27:30])))
    if linkedit and linkedit[0] != 0:
        hex_block(out, 'Link Edit IDR Data:', linkedit, 0)
    if sym:
        out += ['', 'TEST data:']
        for at in range(0, len(sym), 80):
            hex_block(out, None, sym[at:at + 80], at)
    for e in cesd:
        if e.type == 3:
            continue
        out.append('')
        tname = TYPE_NAMES.get(e.type, '')
        if e.type in (0, 4, 13, 14) and e.raw[12] & 0x08:
            tname = 'R' + tname[1:]
        line = 'CESD %04X  %s ' % (e.esdid, tname) + ('(unnamed)' if e.raw[0] <= 0x40 else text(e.raw[0:8]))
        if e.type in (2, 10) and e.raw[13] == 6:
            line += ' [never call]'
        out.append(line)
        if e.type in (13, 14, 15):
            out.append('Align:   16')
        if e.type in (0, 4, 5, 6, 13, 14, 15):
            out.append('Address: %06X' % e.address)
            out.append('Length:  %06X (%d)' % (e.length, e.length))
        if e.type in SECTIONS:
            f = e.raw[12]
            if f & 0x20:
                out.append('RMODE:   64')
            elif f & 0x04:
                out.append('RMODE:   ANY')
            if f & 0x10:
                out.append('AMODE:   64')
            elif f & 3:
                out.append('AMODE:   ' + {1: '24', 2: '31', 3: 'ANY'}[f & 3])
        elif e.type == 6:
            out.append('Align:   %d' % (e.raw[12] + 1))
        if e.identify:
            out.append("IDENTIFY('%s')" % text(e.identify))
        if e.translator:
            hex_block(out, 'Translator IDR Data:', e.translator, 0)
        if e.type not in SECTIONS:
            continue
        for lr in cesd:
            if lr.type == 3 and lr.owner == e.esdid:
                out.append('    %04X ENTRY %s  %06X' % (lr.esdid, text(lr.raw[0:8]), lr.address))
        if e.length:
            hex_block(out, 'Data:', bytes(module[e.address:e.address + e.length]), e.address)
        if e.rld:
            out.append('RLD items:')
            for item in e.rld:
                out.append('    ' + describe(item, e, cesd))
    return out


def describe(item, owner, cesd):
    r, flag = be(item[0:2]), item[2]
    line = '%02X%02X %02X %02X%02X%02X  ' % tuple(item)
    if flag & 0x30 == 0x30 and r == 0:
        return line + 'CXD'
    if flag & 0x74 == 0x70:
        line += 'RI4' if flag & 0x08 else 'RI2'
    else:
        line += 'AVQJ'[(flag & 0x30) >> 4]
        if flag & 0x4C != 0x0C:
            line += 'L%d' % (1 + ((flag & 0x0C) >> 2) + (4 if flag & 0x40 else 0))
    target = owner if owner.esdid == r else next((e for e in cesd if e.esdid == r), None)
    name = 'ESDID %04X undefined' % r if target is None else (
        'unnamed' if target.raw[0] < 0x41 else text(target.raw[0:8]).rstrip(' '))
    line += '(' + ('-' if flag & 0x02 else '') + name + ')'
    if flag & 0x80:
        line += '  [unresolved]'
    return line


def main():
    path, wanted, outdir = sys.argv[1], sys.argv[2:-1], sys.argv[-1]
    dsn, entries, members = library(path)
    for entry in entries:
        name = entry[0:8].decode('cp500').rstrip()
        if name in wanted:
            lines = report(dsn, name, entry, entries, members[be(entry[8:11])])
            with open(os.path.join(outdir, name.lower() + '.txt'), 'w', encoding='latin-1', newline='\n') as f:
                f.write(''.join(line + '\n' for line in lines))


if __name__ == '__main__':
    main()
