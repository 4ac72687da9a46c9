"""Standard output and error as the desktop engine reads them: UTF-8 lines, one record per line,
flushed at once (it logs them line by line and stops reading a stream at the first invalid
byte). Informational records go to standard output, warnings and errors to standard error."""

from __future__ import annotations

import logging
import sys


class _OneLine(logging.Formatter):
    def format(self, record: logging.LogRecord) -> str:
        text = super().format(record)
        return " | ".join(part for part in text.splitlines() if part.strip())


class _Below(logging.Filter):
    def __init__(self, level: int) -> None:
        super().__init__()
        self.level = level

    def filter(self, record: logging.LogRecord) -> bool:
        return record.levelno < self.level


def configure_console() -> None:
    for stream in (sys.stdout, sys.stderr):
        reconfigure = getattr(stream, "reconfigure", None)
        if reconfigure is not None:
            reconfigure(encoding="utf-8", errors="replace", line_buffering=True)

    formatter = _OneLine("%(levelname)s %(name)s: %(message)s")
    info = logging.StreamHandler(sys.stdout)
    info.setLevel(logging.INFO)
    info.addFilter(_Below(logging.WARNING))
    info.setFormatter(formatter)
    problems = logging.StreamHandler(sys.stderr)
    problems.setLevel(logging.WARNING)
    problems.setFormatter(formatter)

    root = logging.getLogger()
    root.handlers[:] = [info, problems]
    root.setLevel(logging.INFO)
