"""HTTP answers as values. Every failure is a status with a one-line text that the desktop app
shows to the user as it is."""

from __future__ import annotations

import json
from dataclasses import dataclass
from typing import Any

JSON_TYPE = "application/json; charset=utf-8"


@dataclass(frozen=True)
class Reply:
    status: int
    # The body in order. A text part is ASCII, written a slice at a time: a large answer's bulk
    # is sent from the text it already is rather than from a copy.
    parts: tuple[bytes | str, ...]
    content_type: str

    @property
    def length(self) -> int:
        return sum(len(part) for part in self.parts)

    @property
    def body(self) -> bytes:
        """The whole body in one piece, for logs and tests."""
        return b"".join(part.encode("ascii") if isinstance(part, str) else part for part in self.parts)


def text_reply(status: int, text: str) -> Reply:
    line = " ".join(text.split())
    return Reply(status, (line.encode("utf-8"),), "text/plain; charset=utf-8")


def json_body(value: Any) -> bytes:
    return json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode("utf-8")


def json_reply(status: int, value: Any) -> Reply:
    return Reply(status, (json_body(value),), JSON_TYPE)
