"""Reads a partitioned data set in a transmitted file from the raw bytes, for the scripts
in tools/ that make the tests' expected results.

It shares nothing with the engine on purpose: the tests compare the engine against what
these scripts make of the same bytes. It reads only what they need: segments into logical
records, text units, the attributes of the partitioned data set, and its IEBCOPY unload
(extents, directory entries, each member's blocks).
"""

INMR02 = bytes([0xC9, 0xD5, 0xD4, 0xD9, 0xF0, 0xF2])
INMR03 = bytes([0xC9, 0xD5, 0xD4, 0xD9, 0xF0, 0xF3])
INMR06 = bytes([0xC9, 0xD5, 0xD4, 0xD9, 0xF0, 0xF6])

# 1047 places a few characters differently from 037; NL and LF as z/OS pairs them with 819.
PATCH_1047 = {0x5F: 0x5E, 0xB0: 0xAC, 0xAD: 0x5B, 0xBD: 0x5D, 0xBA: 0xDD, 0xBB: 0xA8, 0x15: 0x85, 0x25: 0x0A}


def be(b):
    return int.from_bytes(b, 'big')


def table():
    """EBCDIC 1047 to ISO 8859-1, through Python's cp037 codec patched."""
    t = list(bytes(range(256)).decode('cp037').encode('latin-1'))
    for e, a in PATCH_1047.items():
        t[e] = a
    return bytes(t)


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
            if control and current[:6] == INMR06:
                return


def text_units(record, start):
    """{key: [values]} of the text units from offset start on."""
    units, pos = {}, start
    while pos + 4 <= len(record):
        key = be(record[pos:pos + 2])
        count = be(record[pos + 2:pos + 4])
        pos += 4
        values = []
        for _ in range(count):
            n = be(record[pos:pos + 2])
            values.append(record[pos + 2:pos + 2 + n])
            pos += 2 + n
        units[key] = values
    return units


def pds_units(records):
    """The text units of the first INMR02 whose data set is partitioned (INMDSORG X'0200')."""
    for control, rec in records:
        if control and rec[:6] == INMR02:
            u = text_units(rec, 10)
            if 0x003C in u and be(u[0x003C][0]) == 0x0200:
                return u
    return None


class Unload:
    """The IEBCOPY unload: the data records after the INMR03, up to the next control record."""

    def __init__(self, records):
        start = next(k for k, (c, r) in enumerate(records) if c and r[:6] == INMR03)
        self.body = []
        for control, rec in records[start + 1:]:
            if control:
                break
            self.body.append(rec)
        copyr1, copyr2 = self.body[0], self.body[1]
        self.tracks = be(copyr1[26:28])
        self.extents = []
        for e in range(copyr2[0]):
            x = copyr2[16 + 16 * e:32 + 16 * e]
            first = be(x[6:8]) * self.tracks + be(x[8:10])
            last = be(x[10:12]) * self.tracks + be(x[12:14])
            self.extents.append((first, last - first + 1))
        self.entries, self.first_member = self._directory()

    def _directory(self):
        """Raw directory entries (name, TTR, indicator, user data), from 276-byte blocks until 12 zero bytes."""
        k, entries, done = 2, [], False
        while not done:
            rec = self.body[k]
            k += 1
            for pos in range(0, len(rec), 276):
                if rec[pos:pos + 12] == bytes(12):
                    done = True
                    break
                block = rec[pos + 20:pos + 276]
                used, off = be(block[0:2]), 2
                while off < used and block[off] != 0xFF:
                    n = 12 + 2 * (block[off + 11] & 0x1F)
                    entries.append(bytes(block[off:off + n]))
                    off += n
        return entries, k

    def members(self):
        """Yields (TTR, [(count field, data)]) for each member in unload order, up to its count field of DL 0."""
        k = self.first_member
        while k < len(self.body):
            ttr, blocks, ended = None, [], False
            while not ended:
                rec = self.body[k]
                k += 1
                pos = 0
                while pos + 12 <= len(rec):
                    cf = rec[pos:pos + 12]
                    dl = be(cf[10:12])
                    if ttr is None:
                        m = cf[1]
                        tt = be(cf[4:6]) * self.tracks + be(cf[6:8]) - self.extents[m][0]
                        tt += sum(c for _, c in self.extents[:m])
                        ttr = ((tt & 0xFFFF) << 8) | cf[8]
                    if dl == 0:
                        ended = True
                        break
                    blocks.append((cf, rec[pos + 12:pos + 12 + dl]))
                    pos += 12 + dl
            yield ttr, blocks
