"""The program's extract and creation through the module, against the program itself."""

import pytest

import pelmor
from conftest import SHARED_SAMPLES


def files_in(folder):
    return {f.name: f.read_bytes() for f in sorted(folder.iterdir())}


def test_extract_writes_what_the_program_writes(fixtures, opl, tmp_path):
    path = fixtures / "source.xmi"
    (tmp_path / "module").mkdir()
    (tmp_path / "program").mkdir()
    opl("-e", "-defaults", "-all", "-type", "text", "-tabs", "4", "-out", tmp_path / "program" / "&m.txt", path)
    with pelmor.open(path) as xmit:
        results = xmit.extract(type="text", out=str(tmp_path / "module" / "&m.txt"), all=True, tabs=4)
        assert [(r["member"], r["outcome"], r["records"]) for r in results] == [
            ("ALPHA", "created", 4), ("BETA", "created", 2), ("LONG", "created", 300)]
        assert results[0]["path"] == str(tmp_path / "module" / "alpha.txt")
        assert files_in(tmp_path / "module") == files_in(tmp_path / "program")
        # An existing file is kept unless replace=True.
        again = xmit.extract(type="text", out=str(tmp_path / "module" / "&m.txt"), members=["BETA"])
        assert [(r["member"], r["outcome"]) for r in again] == [("BETA", "skipped")]
        replaced = xmit.extract(type="text", out=str(tmp_path / "module" / "&m.txt"), members="BETA", replace=True)
        assert [(r["member"], r["outcome"]) for r in replaced] == [("BETA", "replaced")]


def test_extract_of_a_sequential_data_set(fixtures, tmp_path):
    with pelmor.open(fixtures / "sequential.xmi") as xmit:
        results = xmit.extract(type="convert", format="0", out=str(tmp_path / "seq.bin"))
        assert [(r["member"], r["outcome"], r["records"]) for r in results] == [(None, "created", 4)]
        assert (tmp_path / "seq.bin").read_bytes() == xmit.datasets[0].data()


@pytest.mark.parametrize("options, severity", [
    ({"type": "bogus"}, 12),                 # refused by the command line
    ({"type": "text", "lrecl": "x"}, 12),
    ({"type": "delink"}, 12),                # a type the data set does not take
    ({"type": "auto", "recursive": True}, 12),  # the program's own, after the extract
    ({"type": "text", "aliases": "link"}, 12),
])
def test_extract_failures_raise(fixtures, tmp_path, options, severity):
    with pelmor.open(fixtures / "source.xmi") as xmit:
        with pytest.raises(pelmor.Error) as raised:
            xmit.extract(out=str(tmp_path / "&m"), all=True, **options)
        assert raised.value.severity == severity
        assert str(raised.value)


def test_create_makes_what_opens_again(tmp_path):
    folder = tmp_path / "src"
    folder.mkdir()
    (folder / "first.txt").write_text("ONE\nTWO  \n")
    (folder / "second.txt").write_text("[x]\n")
    made = pelmor.create(str(folder), str(tmp_path / "lib.xmi"), dsn="USER1.MADE", from_="NODEX.USERX",
                         time="20250102030405")
    assert (made["dsn"], made["partitioned"], made["members"], made["records"], made["outcome"]) == (
        "USER1.MADE", True, 2, 3, "created")
    with pelmor.open(tmp_path / "lib.xmi") as xmit:
        assert (xmit.origin.node, xmit.origin.user, xmit.origin.time.year) == ("NODEX", "USERX", 2025)
        assert xmit.datasets[0].dsn == "USER1.MADE"
        assert [(m.name, m.text()) for m in xmit.members] == [("FIRST", "ONE\nTWO\n"), ("SECOND", "[x]\n")]
    with pytest.raises(pelmor.Error) as raised:
        pelmor.create(str(folder), str(tmp_path / "lib.xmi"))  # exists, and no replace
    assert raised.value.severity == 12
    assert pelmor.create(str(folder), str(tmp_path / "lib.xmi"), replace=True)["outcome"] == "replaced"


def test_create_of_a_sequential_data_set(tmp_path):
    (tmp_path / "notes.txt").write_text("HELLO\n")
    made = pelmor.create(str(tmp_path / "notes.txt"), str(tmp_path / "seq.xmi"), recfm="VB", lrecl=100)
    assert (made["partitioned"], made["records"]) == (False, 1)
    with pelmor.open(tmp_path / "seq.xmi") as xmit:
        assert (xmit.datasets[0].recfm, xmit.datasets[0].lrecl, xmit.datasets[0].text()) == ("VB", 100, "HELLO\n")
    with pytest.raises(TypeError):
        pelmor.create(str(tmp_path / "notes.txt"), str(tmp_path / "x.xmi"), colour="red")
    with pytest.raises(pelmor.Error):
        pelmor.create(str(tmp_path / "notes.txt"), str(tmp_path / "y.xmi"), recfm="XYZ")


@pytest.mark.skipif(not (SHARED_SAMPLES / "loadlib-rpf.xmi").is_file(), reason="%s is absent" % SHARED_SAMPLES)
def test_load_module_report_equals_the_programs(opl, tmp_path):
    path = SHARED_SAMPLES / "loadlib-rpf.xmi"
    opl("-e", "-defaults", "-all", "-type", "text", "-out", tmp_path / "&M", path, check=False)
    with pelmor.open(path) as xmit:
        assert xmit.datasets[0].kind == "load library"
        modules = [m for m in xmit.members if not m.alias]
        reported = 0
        for member in modules:
            written = tmp_path / member.name
            if written.is_file():
                assert member.report() == written.read_bytes().decode("latin-1"), member.name
                assert member.load_module is not None
                reported += 1
        assert reported > 0
