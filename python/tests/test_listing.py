"""The file, its data sets and members as the module gives them, against the program's
-l -json and against what the fixtures were built from."""

import datetime

import pytest

import pelmor
from conftest import shared_samples

SOUND = ["source.xmi", "variable.xmi", "sequential.xmi"]


def iso(value):
    return None if value is None else value.isoformat()


def check_against_program(xmit, document):
    origin = document["origin"]
    assert (xmit.origin.node, xmit.origin.user, iso(xmit.origin.time)) == (origin["node"], origin["user"], origin["time"])
    assert len(xmit.datasets) == len(document["dataSets"])
    for dataset, listed in zip(xmit.datasets, document["dataSets"]):
        assert (dataset.number, dataset.type, dataset.dsn, dataset.recfm, dataset.lrecl, dataset.blksize) == (
            listed["number"], listed["type"], listed["dsn"], listed["recfm"], listed["lrecl"], listed["blksize"])
        if "members" not in listed:
            assert dataset.members is None
            continue
        assert [m.name for m in dataset.members] == [m["name"] for m in listed["members"]]
        for member, entry in zip(dataset.members, listed["members"]):
            assert (member.alias, member.alias_of, member.content) == (entry["alias"], entry["aliasOf"], entry["content"])
            stats = entry.get("ispf")
            if stats is None:
                assert member.ispf is None
            else:
                assert iso(member.ispf["created"]) == stats["created"]
                assert iso(member.ispf["changed"]) == stats["changed"]
                assert (member.ispf["lines"], member.ispf["version"], member.ispf["user"]) == (
                    stats["lines"], stats["version"], stats["user"])
            module = entry.get("loadModule")
            if module is not None:
                assert member.load_module["program_object"] == module["programObject"]
                assert member.load_module["size"] == module.get("size")
                assert member.load_module["attributes"] == module.get("attributes", [])


@pytest.mark.parametrize("name", SOUND)
def test_fixture_listing_equals_the_programs(fixtures, listing_of, name):
    with pelmor.open(fixtures / name) as xmit:
        check_against_program(xmit, listing_of(fixtures / name))


@pytest.mark.parametrize("path", shared_samples())
def test_sample_listing_equals_the_programs(listing_of, path):
    with pelmor.open(path) as xmit:
        check_against_program(xmit, listing_of(path))


def test_library_as_built(fixtures):
    with pelmor.open(str(fixtures / "source.xmi")) as xmit:
        assert xmit.origin == pelmor.Origin("NODE1", "USER1", datetime.datetime(2024, 1, 31, 12, 34, 56))
        (dataset,) = xmit.datasets
        assert (dataset.kind, dataset.dsn, dataset.recfm, dataset.lrecl, dataset.blksize) == (
            "library", "USER1.PY.SOURCE", "FB", 80, 3120)
        assert [m.name for m in xmit.members] == ["ALPHA", "ALPHA2", "BETA", "LONG"]
        alpha, alias, beta, long = xmit.members
        assert alias.alias and alias.alias_of == "ALPHA" and not alpha.alias
        # Version 2.7, created 2024-031, changed 2024-032 at 12:34:56 (packed decimal).
        assert alpha.ispf["version"] == 2 and alpha.ispf["modification"] == 7
        assert alpha.ispf["created"] == datetime.date(2024, 1, 31)
        assert alpha.ispf["changed"] == datetime.datetime(2024, 2, 1, 12, 34, 56)
        assert alpha.ispf["lines"] == 4 and long.ispf["lines"] == 300
        assert beta.ispf is None and beta.load_module is None
        assert dataset.member("BETA") is beta
        with pytest.raises(KeyError):
            dataset.member("NONE")


def test_sequential_data_set_has_no_members(fixtures):
    with pelmor.open(fixtures / "sequential.xmi") as xmit:
        (dataset,) = xmit.datasets
        assert (dataset.kind, dataset.dsn, dataset.members) == ("sequential", "USER1.PY.SEQ", None)
        assert xmit.members == []


def test_tape_files_are_its_data_sets(fixtures, listing_of):
    with pelmor.open(fixtures / "source.aws") as tape, pelmor.open(fixtures / "source.xmi") as xmit:
        check_against_program(tape, listing_of(fixtures / "source.aws"))
        assert tape.origin == pelmor.Origin(None, None, None)
        notes, library = tape.datasets
        assert (notes.type, notes.dsn, notes.recfm) == ("Sequential", "USER1.PY.NOTES", "FB")
        assert [m.name for m in library.members] == [m.name for m in xmit.members]
        for from_tape, sent in zip(library.members, xmit.members):
            assert (from_tape.ispf, from_tape.data(), from_tape.text()) == (sent.ispf, sent.data(), sent.text())
