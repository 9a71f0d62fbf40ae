"""Records, bytes and text of members and data sets: against what the fixtures were built
from, the program's extracts, and the independent reader of tools/ on real files."""

import pytest

import member_text
import pelmor
from conftest import shared_samples
from xmit_reader import table

LATIN1_OF_1047 = table()


def ebcdic(text, width=None):
    """ASCII text in EBCDIC 1047 (through the independent table), blank-padded to width."""
    back = {a: e for e, a in enumerate(LATIN1_OF_1047)}
    data = bytes(back[b] for b in text.encode("latin-1"))
    return data if width is None else data.ljust(width, b"\x40")


def program_files(opl, path, folder, *options, env=None, members=True):
    """Every member (or the data set) as the program's extract writes it, by member name."""
    folder.mkdir()
    selection = ["-all"] if members else []
    target = folder / ("&M" if members else "DATA")
    opl("-e", "-defaults", *selection, *options, "-out", str(target), path, env=env)
    return {f.name: f.read_bytes() for f in folder.iterdir()}


def test_fixed_member_records_as_built(fixtures):
    with pelmor.open(fixtures / "source.xmi") as xmit:
        alpha = xmit.members[0]
        lines = ["//ALPHA JOB", "//S1 EXEC PGM=IEFBR14   ", "   ", "END"]
        assert list(alpha.records()) == [ebcdic(line, 80) for line in lines]
        # The bytes as -type convert -format 0 writes them: the records as they are.
        assert alpha.data() == b"".join(ebcdic(line, 80) for line in lines)
        assert alpha.text() == "//ALPHA JOB\n//S1 EXEC PGM=IEFBR14\n\nEND\n"
        unstripped = alpha.text(strip=False).split("\n")
        assert unstripped[1] == "//S1 EXEC PGM=IEFBR14".ljust(80) and len(unstripped) == 5
        long = xmit.members[3]
        assert long.text().splitlines() == ["LONG LINE %d" % i for i in range(1, 301)]


def test_variable_member_records_as_built(fixtures):
    with pelmor.open(fixtures / "variable.xmi") as xmit:
        short, wide = xmit.members
        assert list(short.records()) == [ebcdic("A"), b"", ebcdic("THREE WORDS HERE")]
        # An empty record is written as one pad byte.
        assert short.data() == ebcdic("A") + b"\x00" + ebcdic("THREE WORDS HERE")
        assert wide.text() == "W" * 250 + "\nX\n"


def test_sequential_records_as_built(fixtures):
    with pelmor.open(fixtures / "sequential.xmi") as xmit:
        (dataset,) = xmit.datasets
        lines = ["FIRST RECORD", "  SECOND  ", "    ", "LAST"]
        assert list(dataset.records()) == [ebcdic(line) for line in lines]
        assert dataset.data() == b"".join(ebcdic(line) for line in lines)
        assert dataset.text() == "FIRST RECORD\n  SECOND\n\nLAST\n"


def test_records_put_together_are_read_apart(fixtures, opl, tmp_path):
    path = fixtures / "joined.xmi"
    opl("-e", "-defaults", "-type", "convert", "-format", "0", "-out", tmp_path / "seq.bin", path)
    with pelmor.open(path) as xmit:
        (dataset,) = xmit.datasets
        assert list(dataset.records()) == [ebcdic(line, 80) for line in ("ONE", "TWO", "THREE", "FOUR")]
        assert dataset.text() == "ONE\nTWO\nTHREE\nFOUR\n"
        assert dataset.data() == (tmp_path / "seq.bin").read_bytes()


@pytest.mark.parametrize("name", ["source.xmi", "variable.xmi"])
def test_fixture_members_equal_the_programs_extract(fixtures, opl, tmp_path, name):
    binary = program_files(opl, fixtures / name, tmp_path / "bin", "-type", "convert", "-format", "0")
    text = program_files(opl, fixtures / name, tmp_path / "txt", "-type", "text", env={"CODEPAGE_ASCII": "1208"})
    with pelmor.open(fixtures / name) as xmit:
        for member in xmit.members:
            written = member.alias_of or member.name  # aliases are not written again
            assert member.data() == binary[written]
            assert member.text() == text[written].decode("utf-8")


def test_sequential_equals_the_programs_extract(fixtures, opl, tmp_path):
    path = fixtures / "sequential.xmi"
    opl("-e", "-defaults", "-type", "convert", "-format", "0", "-out", tmp_path / "seq.bin", path)
    opl("-e", "-defaults", "-type", "text", "-out", tmp_path / "seq.txt", path, env={"CODEPAGE_ASCII": "1208"})
    with pelmor.open(path) as xmit:
        assert xmit.datasets[0].data() == (tmp_path / "seq.bin").read_bytes()
        assert xmit.datasets[0].text() == (tmp_path / "seq.txt").read_text("utf-8")


@pytest.mark.parametrize("path", shared_samples())
def test_sample_members_equal_the_programs_extract(opl, tmp_path, path):
    with pelmor.open(path) as xmit:
        dataset = next(d for d in xmit.datasets if d.members is not None or d.type == "Sequential")
        binary = program_files(opl, path, tmp_path / "bin", "-type", "convert", "-format", "0",
                               members=dataset.members is not None)
        if dataset.members is None:
            assert dataset.data() == next(iter(binary.values()))
            return
        for member in dataset.members:
            if not member.alias:
                assert member.data() == binary[member.name], member.name


@pytest.mark.parametrize("path", shared_samples("pds-*.xmi"))
def test_sample_text_equals_the_independent_reader(path):
    """Source libraries of other software: each main member's records and text as
    tools/member_text.py reads them from the raw bytes."""
    expected = dict(member_text.members(str(path)))
    with pelmor.open(path) as xmit:
        mains = [m for m in xmit.members if not m.alias]
        assert {m.name for m in mains} == set(expected)
        for member in mains:
            records = expected[member.name]
            assert list(member.records()) == records, member.name
            lines = []
            for record in records:
                line = bytes(LATIN1_OF_1047[b] for b in record)
                while line and line[-1] <= 0x20:
                    line = line[:-1]
                lines.append(line.decode("latin-1") + "\n")
            assert member.text() == "".join(lines), member.name


def test_text_through_another_code_page(fixtures, opl, tmp_path):
    with pelmor.open(fixtures / "source.xmi") as xmit:
        beta = xmit.datasets[0].member("BETA")
        assert beta.text().startswith("HELLO @#$ \u00a3 [BRACKETS] {BRACES}\n")
        # 037 has Y acute and the diaeresis where 1047 has the brackets.
        assert beta.text(codepage=37).startswith("HELLO @#$ \u00a3 \u00ddBRACKETS\u00a8 {BRACES}\n")
        # The page asked for is the call's own: the extracts still translate through 1047.
        result = xmit.extract(type="text", out=str(tmp_path / "&M.txt"), members=["BETA"])
        assert [r["outcome"] for r in result] == ["created"]
        assert (tmp_path / "BETA.txt").read_bytes().startswith(b"HELLO @#$ \xa3 [BRACKETS]")
        assert beta.text() == beta.text(codepage=1047)


@pytest.mark.parametrize("codepage", [819, 1208, 0, 99999])
def test_text_refuses_what_is_no_ebcdic_page(fixtures, codepage):
    with pelmor.open(fixtures / "source.xmi") as xmit:
        with pytest.raises(pelmor.Error) as raised:
            xmit.members[0].text(codepage=codepage)
        assert "ORF803E %d is not a valid EBCDIC code page number." % codepage == str(raised.value)
        assert raised.value.severity == 16
