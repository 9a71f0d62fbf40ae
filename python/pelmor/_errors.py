"""The exception that pelmor raises."""


class Error(Exception):
    """A failure of the engine: its message, and its severity as the program's exit
    status would be (4 warning, 8 and 12 refused, 16 damaged or unreadable, 20 fatal)."""

    severity: int

    def __init__(self, message: str, severity: int = 16) -> None:
        super().__init__(message)
        self.severity = severity

    @property
    def message(self) -> str:
        """The engine's message."""
        return str(self.args[0]) if self.args else ""
