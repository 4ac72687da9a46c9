"""A word that an engine located: the small type that both the engine's lines (recognition.py)
and the placing of words in a line's text (token_alignment.py) are built on."""

from __future__ import annotations

from dataclasses import dataclass

Point = tuple[float, float]


@dataclass(frozen=True)
class Token:
    """A word, or a single character of text without spaces, and its polygon in image pixels."""

    text: str
    polygon: tuple[Point, ...]
