"""A line's colour and its runs: the line is cut into words (or single CJK characters), each
word's ink colour is measured, and neighbouring words that clearly differ in colour start a new
run. Run texts cover the line text exactly, the spaces between words included, because the
slide writes the runs in place of the line's text."""

from __future__ import annotations

from dataclasses import dataclass
from typing import Sequence

import numpy as np

from .colors import RELIABLE_PIXELS, InkColour, colour_difference, ink_colour
from .ink import LineInk
from .recognition import RecognizedLine, polygon_bounds
from .slide_rules import is_cjk
from .token_alignment import Span, align_tokens, text_pieces

# Colours further apart than this (CIE76 delta E) are different colours of text.
SPLIT_DIFFERENCE = 20.0


@dataclass(frozen=True)
class Word:
    start: int
    end: int  # exclusive, in the line text
    left: float
    right: float  # image columns


@dataclass(frozen=True)
class Run:
    text: str
    colour: InkColour | None
    left: float
    right: float


def words_of(line: RecognizedLine, ink: LineInk | None) -> list[Word]:
    """The engine's words where they spell the text, otherwise words placed along the ink."""
    spans = align_tokens(line.text, line.tokens) if line.tokens else None
    if spans:
        return _joined([_word_of_token(span) for span in spans], line.text)
    return _spread(line, text_pieces(line.text), ink)


def _word_of_token(span: Span) -> Word:
    left, _, right, _ = polygon_bounds(span.token.polygon)
    return Word(span.start, span.end, left, right)


def _joined(words: list[Word], text: str) -> list[Word]:
    """Per-letter tokens of one word become that word; CJK characters stay single."""
    joined: list[Word] = []
    for word in words:
        previous = joined[-1] if joined else None
        if (previous and previous.end == word.start
                and not is_cjk(text[previous.end - 1]) and not is_cjk(text[word.start])):
            joined[-1] = Word(previous.start, word.end, min(previous.left, word.left), max(previous.right, word.right))
        else:
            joined.append(word)
    return joined


def _weight(char: str) -> float:
    """Roughly how wide a character is set, in ems."""
    if is_cjk(char):
        return 1.0
    if char.isspace():
        return 0.28
    return 0.62 if char.isupper() or char.isdigit() else 0.5


def _spread(line: RecognizedLine, pieces: list[Span], ink: LineInk | None) -> list[Word]:
    """Words placed along the line in proportion to their typical widths, each boundary moved
    into the nearest gap in the ink."""
    left, _, right, _ = polygon_bounds(line.polygon)
    if not pieces:
        return []
    columns = None
    if ink is not None and ink.mask.any():
        columns = ink.mask.any(axis=0)
        inked = np.flatnonzero(columns)
        left, right = ink.region.left + inked[0], ink.region.left + inked[-1] + 1
    first = pieces[0].start
    total = sum(_weight(char) for char in line.text[first : pieces[-1].end]) or 1.0
    scale = (right - left) / total

    def offset(index: int) -> float:
        return left + scale * sum(_weight(char) for char in line.text[first:index])

    words = [[piece.start, piece.end, offset(piece.start), offset(piece.end)] for piece in pieces]
    if columns is not None:
        reach = max(2, int(ink.box.height * 0.6))
        for previous, word in zip(words, words[1:]):
            middle = (previous[3] + word[2]) / 2
            gap = _nearest_gap(columns, int(round(middle)) - ink.region.left, reach)
            if gap is not None:
                previous[3] = word[2] = ink.region.left + gap
    return [Word(int(a), int(b), float(c), float(d)) for a, b, c, d in words]


def _nearest_gap(columns: np.ndarray, around: int, reach: int) -> int | None:
    for distance in range(reach + 1):
        for column in (around - distance, around + distance):
            if 0 <= column < columns.size and not columns[column]:
                return column
    return None


def _pooled(ink: LineInk, left: float, right: float) -> InkColour | None:
    return ink_colour(ink, int(np.floor(left)), int(np.ceil(right)))


def _mean(colours: Sequence[InkColour]) -> tuple[int, int, int] | None:
    reliable = [c for c in colours if c.pixels >= RELIABLE_PIXELS]
    if not reliable:
        return None
    weights = np.array([c.pixels for c in reliable], dtype=np.float64)
    rgb = (np.array([c.rgb for c in reliable], dtype=np.float64) * weights[:, None]).sum(axis=0) / weights.sum()
    return tuple(int(round(v)) for v in rgb)


def line_runs(line: RecognizedLine, ink: LineInk | None) -> tuple[InkColour | None, list[Run]]:
    """The line's colour (that of its longest run) and its runs, one per colour change."""
    if ink is None or not ink.mask.any():
        return None, []
    words = words_of(line, ink)
    if not words:
        return ink_colour(ink), []
    groups: list[list[int]] = []
    measured = [_pooled(ink, w.left, w.right) for w in words]
    for index, colour in enumerate(measured):
        if groups:
            current = _mean([measured[i] for i in groups[-1] if measured[i] is not None])
            unsure = colour is None or colour.pixels < RELIABLE_PIXELS or current is None
            if unsure or colour_difference(colour.rgb, current) <= SPLIT_DIFFERENCE:
                groups[-1].append(index)
                continue
        groups.append([index])

    runs = []
    for number, group in enumerate(groups):
        start = 0 if number == 0 else words[group[0]].start
        end = len(line.text) if number == len(groups) - 1 else words[groups[number + 1][0]].start
        left = min(words[i].left for i in group)
        right = max(words[i].right for i in group)
        runs.append(Run(line.text[start:end], _pooled(ink, left, right), left, right))
    main = max(runs, key=lambda run: sum(1 for char in run.text if not char.isspace()))
    return main.colour or ink_colour(ink), runs
