#!/usr/bin/env python3
"""Counts the records of every member of the partitioned data sets in transmitted files.

Reads the raw bytes on its own (segments, INMR02, IEBCOPY unload header, directory,
member data) so that the extract tests can compare the engine against numbers that
do not come from the engine. Prints one line per member in unload order:

    <file> <member> <records> <blocks> <largest block> <bytes of all blocks>

where records are counted by the data set's RECFM (F: block length / LRECL, V: RDWs,
spanned records counted once, U: one per block).
"""
import sys
import os


def logical_records(data):
    """Yields (is_control, bytes) for each logical record up to INMR06."""
    pos, current, control = 0, bytearray(), False
    while pos < len(data):
        length, flags = data[pos], data[pos + 1]
        if length < 2:
            return
        if flags & 0x80:
            current, control = bytearray(), bool(flags & 0x20)
        current += data[pos + 2:pos + length]
        pos += length
        if flags & 0x40:
            yield control, bytes(current)
            if control and current[:6] == bytes([0xC9, 0xD5, 0xD4, 0xD9, 0xF0, 0xF6]):
                return


def text_units(record, start):
    units, pos = {}, start
    while pos + 4 <= len(record):
        key = int.from_bytes(record[pos:pos + 2], 'big')
        count = int.from_bytes(record[pos + 2:pos + 4], 'big')
        pos += 4
        values = []
        for _ in range(count):
            n = int.from_bytes(record[pos:pos + 2], 'big')
            values.append(record[pos + 2:pos + 2 + n])
            pos += 2 + n
        units[key] = values
    return units


def ebcdic_name(b):
    # Member names: letters, digits, national characters; cp1047 through Python's cp500
    # is close enough for A-Z, 0-9, @, #, $.
    return b.rstrip(b'\x40').decode('cp500')


def count_file(path):
    records = list(logical_records(open(path, 'rb').read()))
    attrs = None
    i = 0
    # The first INMR02 of the PDS's group carries its attributes.
    for control, rec in records:
        if control and rec[:6] == bytes([0xC9, 0xD5, 0xD4, 0xD9, 0xF0, 0xF2]):
            u = text_units(rec, 10)
            if 0x003C in u and int.from_bytes(u[0x003C][0], 'big') == 0x0200 and attrs is None:
                attrs = {
                    'recfm': u[0x0049][0][0],
                    'lrecl': int.from_bytes(u[0x0042][0], 'big'),
                    'blksize': int.from_bytes(u[0x0030][0], 'big'),
                }
    # Data records after the INMR03 of the PDS.
    start = next(k for k, (c, r) in enumerate(records) if c and r[:6] == bytes([0xC9, 0xD5, 0xD4, 0xD9, 0xF0, 0xF3]))
    body = []
    for control, rec in records[start + 1:]:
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
    # Directory: 276-byte blocks until 12 zero bytes.
    k, entries, done = 2, [], False
    while not done:
        rec = body[k]
        k += 1
        pos = 0
        while pos < len(rec):
            if rec[pos:pos + 12] == bytes(12):
                done = True
                break
            block = rec[pos + 20:pos + 276]
            used = int.from_bytes(block[0:2], 'big')
            off = 2
            while off < used:
                if block[off] == 0xFF:
                    break
                ind = block[off + 11]
                n = 12 + 2 * (ind & 0x1F)
                entries.append((block[off:off + 8], int.from_bytes(block[off + 8:off + 11], 'big'), bool(ind & 0x80)))
                off += n
            pos += 276
    letter = {0x80: 'F', 0x40: 'V', 0xC0: 'U'}[attrs['recfm'] & 0xC0]
    spanned = bool(attrs['recfm'] & 0x08)
    out = []
    rec_index = k
    while rec_index < len(body):
        # One member: units until a count field with DL 0.
        first_ttr, nrec, nblocks, largest, total, ended = None, 0, 0, 0, 0, False
        while not ended:
            rec = body[rec_index]
            rec_index += 1
            pos = 0
            while pos + 12 <= len(rec):
                cf = rec[pos:pos + 12]
                dl = int.from_bytes(cf[10:12], 'big')
                if first_ttr is None:
                    m = cf[1]
                    tt = int.from_bytes(cf[4:6], 'big') * tracks + int.from_bytes(cf[6:8], 'big') - extents[m][0]
                    tt += sum(c for _, c in extents[:m])
                    first_ttr = ((tt & 0xFFFF) << 8) | cf[8]
                if dl == 0:
                    ended = True
                    break
                data = rec[pos + 12:pos + 12 + dl]
                pos += 12 + dl
                if cf[0] == 0xE0:
                    continue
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
                        r = int.from_bytes(data[p:p + 2], 'big')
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
