"""HTTP answers as values. Every failure is a status with a one-line text that the desktop app
shows to the user as it is."""

from __future__ import annotations

import json
from dataclasses import dataclass
from typing import Any


@dataclass(frozen=True)
class Reply:
    status: int
    body: bytes
    content_type: str


def text_reply(status: int, text: str) -> Reply:
    line = " ".join(text.split())
    return Reply(status, line.encode("utf-8"), "text/plain; charset=utf-8")


def json_reply(status: int, value: Any) -> Reply:
    body = json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode("utf-8")
    return Reply(status, body, "application/json; charset=utf-8")
