"""Members and record iterators keep their file open; a closed file fails cleanly; cursors
that take turns on one file each keep their own place; nothing is left open."""

import gc
import os

import pytest

import pelmor


def open_descriptors():
    return len(os.listdir("/proc/self/fd"))


def test_iterator_outlives_its_file_object(fixtures):
    records = pelmor.open(fixtures / "source.xmi").members[3].records()
    gc.collect()
    assert len(list(records)) == 300
    with pytest.raises(StopIteration):
        next(records)


def test_member_outlives_its_file_object(fixtures):
    member = pelmor.open(fixtures / "source.xmi").members[0]
    gc.collect()
    assert member.text().startswith("//ALPHA JOB\n")


def test_closed_file_fails_with_a_message(fixtures):
    with pelmor.open(fixtures / "source.xmi") as xmit:
        member = xmit.members[3]
        records = member.records()
        next(records)
    for read in (member.data, member.text, lambda: next(records), lambda: xmit.extract(type="text", out="x")):
        with pytest.raises(pelmor.Error) as raised:
            read()
        assert str(raised.value) == "File is not open"


def test_interleaved_cursors_keep_their_places(fixtures):
    with pelmor.open(fixtures / "source.xmi") as xmit:
        alpha, _, beta, long = xmit.members
        expected = {m.name: list(m.records()) for m in (alpha, beta, long)}
        cursors = {m.name: m.records() for m in (alpha, beta, long)}
        got = {name: [] for name in cursors}
        while cursors:
            for name in list(cursors):
                try:
                    got[name].append(next(cursors[name]))
                except StopIteration:
                    del cursors[name]
            assert long.data()[:4] == b"\xd3\xd6\xd5\xc7"  # another reader between every step
        assert got == expected


def test_nothing_stays_open(fixtures):
    pelmor.open(fixtures / "source.xmi").members[0].data()
    gc.collect()
    before = open_descriptors()
    for _ in range(50):
        xmit = pelmor.open(fixtures / "source.xmi")
        records = xmit.members[3].records()
        next(records)
        del xmit
    del records
    gc.collect()
    assert open_descriptors() == before
