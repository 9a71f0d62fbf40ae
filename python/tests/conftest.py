"""What the module's tests share: the fixtures the builder writes, the program to compare
with, the samples of other software, and the independent reader in tools/."""

import json
import os
import subprocess
import sys
from pathlib import Path

import pytest

SOURCE = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(SOURCE / "tools"))

SHARED_SAMPLES = Path(os.environ.get("PELMOR_SHARED", SOURCE.parent / "shared")) / "samples"


def _needed(variable):
    value = os.environ.get(variable)
    if not value:
        pytest.skip("%s is not set: run the tests through ctest" % variable)
    return value


@pytest.fixture(scope="session")
def fixtures(tmp_path_factory):
    """The folder of transmitted files that write_python_fixtures makes."""
    folder = tmp_path_factory.mktemp("fixtures")
    subprocess.run([_needed("PELMOR_FIXTURES"), str(folder)], check=True)
    return folder


@pytest.fixture(scope="session")
def opl():
    """Runs the built program: opl(*arguments, env=...) -> CompletedProcess."""
    program = _needed("PELMOR_OPL")

    def run(*arguments, env=None, check=True):
        environment = dict(os.environ)
        environment.update(env or {})
        return subprocess.run([program, *map(str, arguments)], capture_output=True, env=environment, check=check)

    return run


@pytest.fixture(scope="session")
def listing_of(opl):
    """The program's -l -json document of a file."""
    return lambda path: json.loads(opl("-l", "-json", path, check=False).stdout)


def shared_samples(pattern="*.xmi"):
    """The real transmitted files of other software whose names match, as pytest
    parameters (one skipped parameter without them)."""
    if not SHARED_SAMPLES.is_dir():
        return [pytest.param(None, marks=pytest.mark.skip(reason="%s is absent" % SHARED_SAMPLES))]
    return sorted(SHARED_SAMPLES.glob(pattern))
