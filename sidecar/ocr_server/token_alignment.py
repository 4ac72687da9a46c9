"""Placing an engine's word tokens in its line text. Engines report words without the spaces
between them, sometimes one token per character and sometimes with tokens of a single space;
runs must cover the line text exactly, spaces included, so every token is located in it."""

from __future__ import annotations

from dataclasses import dataclass
from typing import Sequence

from .slide_rules import is_cjk, is_whitespace
from .tokens import Token


@dataclass(frozen=True)
class Span:
    start: int
    end: int  # exclusive
    token: Token | None = None


def align_tokens(text: str, tokens: Sequence[Token]) -> list[Span] | None:
    """The span of each non-blank token in `text`, in order, or None when the tokens do not
    spell the text (whitespace ignored on both sides)."""
    spans: list[Span] = []
    position = 0
    for token in tokens:
        letters = [char for char in token.text if not is_whitespace(char)]
        if not letters:
            continue
        start = None
        for letter in letters:
            while position < len(text) and is_whitespace(text[position]):
                position += 1
            if position >= len(text) or text[position] != letter:
                return None
            if start is None:
                start = position
            position += 1
        spans.append(Span(start, position, token))
    if any(not is_whitespace(char) for char in text[position:]) or not spans:
        return None
    return spans


def text_pieces(text: str) -> list[Span]:
    """Words of `text` for an engine that reports none: runs of characters between spaces,
    with every CJK character a piece of its own."""
    pieces: list[Span] = []
    start = None
    for index, char in enumerate(text):
        if is_whitespace(char) or is_cjk(char):
            if start is not None:
                pieces.append(Span(start, index))
                start = None
            if is_cjk(char):
                pieces.append(Span(index, index + 1))
        elif start is None:
            start = index
    if start is not None:
        pieces.append(Span(start, len(text)))
    return pieces
