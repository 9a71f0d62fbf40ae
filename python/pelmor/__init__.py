"""Read and create files written by the IBM TSO TRANSMIT command (XMIT files).

pelmor is the engine of the ``opl`` program: the same reader, decoding and extract, with
its exactness, for scripts::

    import pelmor
    with pelmor.open("lib.xmi") as xmit:
        for member in xmit.members:
            print(member.name, member.ispf and member.ispf["changed"])
            text = member.text()

``open`` gives a ``TransmittedFile``: its ``origin``, its ``datasets``, and for a
partitioned data set its ``members``. A member (and a sequential data set) gives its
``records()``, ``data()`` and ``text()``; a load module its ``report()``.
``TransmittedFile.extract`` runs the program's extract with its option names, ``create``
makes a transmitted file as ``opl -c`` does. Failures raise ``Error``, which carries the
engine's message and its ``severity``.
"""

from __future__ import annotations

import datetime as _datetime
import json as _json
import os as _os
from typing import Any, Dict, Iterator, List, NamedTuple, Optional, Sequence, Union

from ._errors import Error
from . import _engine

__all__ = ["open", "create", "Error", "TransmittedFile", "DataSet", "Member", "Origin"]


def _time(text: Optional[str]) -> Optional[Union[_datetime.date, _datetime.datetime]]:
    """An ISO date or date and time of the listing as a date or datetime."""
    if text is None:
        return None
    try:
        if "T" in text:
            return _datetime.datetime.fromisoformat(text)
        return _datetime.date.fromisoformat(text)
    except ValueError:
        return None


class Origin(NamedTuple):
    """Who sent the file and when (INMR01): node, user id and the time of transmission."""

    node: Optional[str]
    user: Optional[str]
    time: Optional[_datetime.datetime]


class _Readable:
    """What a member and a sequential data set share: their records, bytes and text."""

    _file: "TransmittedFile"
    _dataset_number: int
    _entry: Optional[int]

    def records(self) -> Iterator[bytes]:
        """The records as they are (EBCDIC), one ``bytes`` each, read as the iteration asks
        for them. The iterator keeps the file open until it is gone."""
        return self._file._session.records(self._dataset_number, self._entry)

    def data(self) -> bytes:
        """The records joined, as ``opl -e -defaults -type convert -format 0`` writes
        them: each record as it is, an empty one as a single X'00'."""
        return self._file._session.data(self._dataset_number, self._entry)

    def text(self, codepage: int = 1047, strip: bool = True) -> str:
        """The records as lines of text, each ended by a line feed, decoded through the
        EBCDIC code page ``codepage`` of the program's catalogue (a byte without a
        character becomes U+FFFD). With ``strip`` the blanks and controls that end a
        line are left out, as ``opl -e -type text`` does."""
        return self._file._session.text(self._dataset_number, self._entry, codepage, strip)


class Member(_Readable):
    """One directory entry of a partitioned data set.

    ``name``; ``alias`` and ``alias_of`` (the main member's name, or None); ``ispf``, the
    ISPF statistics as a dict (``version``, ``modification``, ``created`` a date,
    ``changed`` a datetime or date, ``lines``, ``initial_lines``, ``modified_lines``,
    ``user``) or None; ``load_module``, the attributes of a load module as a dict or None;
    ``content``, what the member holds as ``opl -l -json`` tells it (``text``, ``ascii``,
    ``xmit``, ``binary`` with its MIME type in ``content_type``, ``packed``, ``load``,
    ``empty``) or None; ``dataset``, the data set it belongs to.
    """

    def __init__(self, dataset: "DataSet", index: int, entry: Dict[str, Any]) -> None:
        self.dataset = dataset
        self._file = dataset._file
        self._dataset_number = dataset.number
        self._entry = index
        self.name: str = entry["name"]
        self.alias: bool = entry["alias"]
        self.alias_of: Optional[str] = entry["aliasOf"]
        stats = entry.get("ispf")
        self.ispf: Optional[Dict[str, Any]] = None
        if stats is not None:
            self.ispf = {
                "version": stats["version"],
                "modification": stats["modification"],
                "created": _time(stats["created"]),
                "changed": _time(stats["changed"]),
                "lines": stats["lines"],
                "initial_lines": stats["initialLines"],
                "modified_lines": stats["modifiedLines"],
                "user": stats["user"],
            }
        module = entry.get("loadModule")
        self.load_module: Optional[Dict[str, Any]] = None
        if module is not None:
            self.load_module = {
                "program_object": module["programObject"],
                "size": module.get("size"),
                "entry_point": module.get("entryPoint"),
                "amode": module.get("amode"),
                "rmode": module.get("rmode"),
                "authorization_code": module.get("authorizationCode"),
                "attributes": module.get("attributes", []),
            }
        self.content: Optional[str] = entry.get("content")
        self.content_type: Optional[str] = entry.get("kind")

    def report(self) -> str:
        """The load-module report, as ``opl -e -type text`` writes it for a member of a
        load library."""
        if not self.dataset.load_library:
            raise Error("Member %s is no load module" % self.name, 12)
        return self._file._session.report(self._dataset_number, self.name)

    def __repr__(self) -> str:
        return "<pelmor.Member %s of %s>" % (self.name, self.dataset.dsn)


class DataSet(_Readable):
    """One transmitted data set: ``number`` (from 1), ``type`` (``Sequential``, ``PDS``,
    ``Messages``, ``PDSE``, ``unknown``), ``kind`` (``load library``, ``library``, ``sequential``,
    ``messages``, ``pdse`` or ``unknown``), ``encrypted``, ``dsn``, ``recfm``, ``lrecl``, ``blksize``;
    ``load_library`` and ``members`` for a partitioned data set (None otherwise);
    ``messages``, the text of a message data set. ``records()``, ``data()`` and
    ``text()`` read a sequential data set."""

    def __init__(self, xmit: "TransmittedFile", entry: Dict[str, Any]) -> None:
        self._file = xmit
        self._dataset_number = entry["number"]
        self._entry = None
        self.number: int = entry["number"]
        self.type: str = entry["type"]
        self.encrypted: bool = entry["encrypted"]
        self.dsn: Optional[str] = entry["dsn"]
        self.member_name: Optional[str] = entry["member"]
        self.recfm: Optional[str] = entry["recfm"]
        self.lrecl: Optional[int] = entry["lrecl"]
        self.blksize: Optional[int] = entry["blksize"]
        self.messages: Optional[str] = entry.get("messages")
        self.load_library: Optional[bool] = entry.get("loadLibrary")
        self.members: Optional[List[Member]] = None
        if "members" in entry:
            self.members = [Member(self, i, m) for i, m in enumerate(entry["members"])]
        if self.load_library:
            self.kind = "load library"
        elif self.type == "PDS":
            self.kind = "library"
        else:
            self.kind = self.type.lower()

    def member(self, name: str) -> Member:
        """The member of this name; KeyError when there is none."""
        for m in self.members or []:
            if m.name == name:
                return m
        raise KeyError(name)

    def __repr__(self) -> str:
        return "<pelmor.DataSet %d %s %s>" % (self.number, self.type, self.dsn)


class TransmittedFile:
    """An opened transmitted file: ``path``, ``origin``, ``datasets``, ``members`` (those
    of the first partitioned data set, or an empty list), and ``listing``, the document of
    ``opl -l -json`` as a dict. A context manager: leaving the ``with`` closes the file,
    after which reading raises ``Error``."""

    def __init__(self, path: Union[str, "_os.PathLike[str]"]) -> None:
        self.path = _os.fspath(path)
        self._session = _engine.open(self.path)
        self.listing: Dict[str, Any] = _json.loads(self._session.listing())
        origin = self.listing["origin"]
        self.origin = Origin(origin["node"], origin["user"], _time(origin["time"]))
        self.datasets: List[DataSet] = [DataSet(self, d) for d in self.listing["dataSets"]]

    @property
    def members(self) -> List[Member]:
        for d in self.datasets:
            if d.members is not None:
                return d.members
        return []

    def extract(self, type: Optional[str] = None, out: Optional[str] = None, **options: Any) -> List[Dict[str, Any]]:
        """Runs the program's extract, ``opl -e -defaults``, with its option names:
        ``type`` and ``out`` as ``-type`` and ``-out``, ``members=[...]`` as ``-m``,
        ``all=True`` as ``-all``, ``file=N`` as ``-file``; any other option ``name=True``
        as ``-name``, ``name=False`` as ``-noname``, ``name=value`` as ``-name value``
        (``replace``, ``strip``, ``lrecl``, ``format``, ``char``, ``tabs`` ...). An existing
        file is skipped unless ``replace=True``. Returns one dict per file in order:
        ``path``, ``member``, ``outcome`` (``created``, ``replaced``, ``skipped`` or
        ``message``), ``records``, ``message`` and ``severity``."""
        arguments: List[str] = []
        if type is not None:
            arguments += ["-type", type]
        if out is not None:
            arguments += ["-out", _os.fspath(out)]
        for name, value in options.items():
            name = name.rstrip("_")
            if name == "members":
                names = [value] if isinstance(value, str) else list(value)
                arguments += ["-m"] + names
            elif value is True:
                arguments.append("-" + name)
            elif value is False:
                arguments.append("-no" + name)
            elif value is not None:
                arguments += ["-" + name, str(value)]
        return self._session.extract(arguments)

    def close(self) -> None:
        """Closes the file; members and iterators read from it then raise ``Error``."""
        self._session.close()

    def __enter__(self) -> "TransmittedFile":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __repr__(self) -> str:
        return "<pelmor.TransmittedFile %r>" % self.path


def open(path: Union[str, "_os.PathLike[str]"]) -> TransmittedFile:
    """Opens a transmitted file and reads its control records and directories; a file
    that cannot be read raises ``Error``. A tape image (AWS or HET, told by its first
    bytes) opens the same way, its files as the data sets."""
    return TransmittedFile(path)


def create(inputs: Union[str, Sequence[str]], out: str, **options: Any) -> Dict[str, Any]:
    """Makes a transmitted file as ``opl -c`` does: a sequential data set from one file,
    a PDS from a folder or several files. Options: ``dsn``, ``recfm`` (FB, F, VB, V, U),
    ``lrecl``, ``blksize``, ``from_`` and ``to`` (NODE.USER), ``message`` (a file sent
    first as a message data set), ``time`` (yyyymmddhhmmss), ``binary``, ``trunc``,
    ``subst``, ``stats`` (False as -nostats), ``replace``. Returns ``path``, ``dsn``,
    ``partitioned``, ``members``, ``records``, ``outcome`` and ``notes``."""
    names = [inputs] if isinstance(inputs, (str, _os.PathLike)) else list(inputs)
    return _engine.create([_os.fspath(n) for n in names], _os.fspath(out), options)
