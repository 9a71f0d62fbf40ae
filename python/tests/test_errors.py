"""Damaged and hostile files raise pelmor.Error with the program's message and status;
none of them takes the interpreter down."""

import pytest

import pelmor

# Files the program refuses to open or list: its exit status, the module's severity.
UNREADABLE = ["truncated.xmi", "truncated-seq.xmi", "bad-segment-length.xmi", "bad-inmr02.xmi", "empty.xmi",
              "garbage.xmi", "missing.xmi"]


def program_failure(opl, path, folder):
    """The program's exit status and messages for the file: its listing, else its extract
    of every member (or of the data set) as bytes."""
    program = opl("-l", "-json", path, check=False)
    if program.returncode >= 12:
        return program
    folder.mkdir()
    program = opl("-e", "-defaults", "-all", "-type", "convert", "-format", "0", "-out", folder / "&M", path, check=False)
    if b"-all" in program.stderr or b"sequential" in program.stderr:
        program = opl("-e", "-defaults", "-type", "convert", "-format", "0", "-out", folder / "DATA", path, check=False)
    return program


@pytest.mark.parametrize("name", UNREADABLE)
def test_unreadable_file_raises_the_programs_failure(fixtures, opl, tmp_path, name):
    path = fixtures / name
    program = program_failure(opl, path, tmp_path / "out")
    assert program.returncode >= 12
    with pytest.raises(pelmor.Error) as raised:
        xmit = pelmor.open(path)
        # A file whose control records are sound fails where its data is read.
        for dataset in xmit.datasets:
            for member in dataset.members or [dataset]:
                member.data()
    assert raised.value.severity == program.returncode
    assert str(raised.value) and str(raised.value) in program.stderr.decode("latin-1")


def test_damaged_member_raises_where_it_is_read(fixtures, opl, tmp_path):
    path = fixtures / "damaged-member.xmi"
    program = opl("-e", "-defaults", "-type", "convert", "-format", "0", "-m", "BETA", "-out", tmp_path / "&M", path,
                  check=False)
    with pelmor.open(path) as xmit:
        alpha, _, beta, _ = xmit.members
        assert alpha.text().startswith("//ALPHA JOB\n")
        for read in (beta.data, beta.text, lambda: list(beta.records())):
            with pytest.raises(pelmor.Error) as raised:
                read()
            assert raised.value.severity == program.returncode == 16
            assert str(raised.value) in program.stderr.decode("latin-1")
        # The file stays usable after the failure.
        assert alpha.data()[:2] == b"\x61\x61"


def test_error_carries_message_and_severity():
    error = pelmor.Error("Data set 3 was not transmitted", 12)
    assert (error.message, error.severity, str(error)) == ("Data set 3 was not transmitted", 12,
                                                           "Data set 3 was not transmitted")
    assert issubclass(pelmor.Error, Exception)


def test_report_of_a_source_member_is_refused(fixtures):
    with pelmor.open(fixtures / "source.xmi") as xmit:
        with pytest.raises(pelmor.Error) as raised:
            xmit.members[0].report()
        assert raised.value.severity == 12
