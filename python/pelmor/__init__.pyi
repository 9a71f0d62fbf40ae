import datetime
import os
from typing import Any, Dict, Iterator, List, NamedTuple, Optional, Sequence, Union

from ._errors import Error as Error

_Path = Union[str, os.PathLike[str]]

class Origin(NamedTuple):
    node: Optional[str]
    user: Optional[str]
    time: Optional[datetime.datetime]

class _Readable:
    def records(self) -> Iterator[bytes]: ...
    def data(self) -> bytes: ...
    def text(self, codepage: int = ..., strip: bool = ...) -> str: ...

class Member(_Readable):
    dataset: DataSet
    name: str
    alias: bool
    alias_of: Optional[str]
    ispf: Optional[Dict[str, Any]]
    load_module: Optional[Dict[str, Any]]
    content: Optional[str]
    content_type: Optional[str]
    def report(self) -> str: ...

class DataSet(_Readable):
    number: int
    type: str
    kind: str
    encrypted: bool
    dsn: Optional[str]
    member_name: Optional[str]
    recfm: Optional[str]
    lrecl: Optional[int]
    blksize: Optional[int]
    messages: Optional[str]
    load_library: Optional[bool]
    members: Optional[List[Member]]
    def member(self, name: str) -> Member: ...

class TransmittedFile:
    path: str
    origin: Origin
    datasets: List[DataSet]
    listing: Dict[str, Any]
    @property
    def members(self) -> List[Member]: ...
    def extract(self, type: Optional[str] = ..., out: Optional[str] = ..., **options: Any) -> List[Dict[str, Any]]: ...
    def close(self) -> None: ...
    def __enter__(self) -> TransmittedFile: ...
    def __exit__(self, *exc: object) -> None: ...

def open(path: _Path) -> TransmittedFile: ...
def create(inputs: Union[str, Sequence[str]], out: str, **options: Any) -> Dict[str, Any]: ...
