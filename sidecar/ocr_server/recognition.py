"""What a recognition engine hands the server: lines of text with their detector polygons and,
where the engine can tell, the positions of the words (or single CJK characters) inside them."""

from __future__ import annotations

from dataclasses import dataclass, field
from typing import Mapping, Protocol, Sequence

import numpy as np

from .token_alignment import align_tokens
from .tokens import Point, Token


@dataclass(frozen=True)
class RecognizedLine:
    text: str
    confidence: float
    polygon: tuple[Point, ...]
    tokens: tuple[Token, ...] = ()


@dataclass(frozen=True)
class PageImage:
    """A decoded image: RGB pixels, the size of the pixel blocks that share one colour in the
    file (2 x 2 in most JPEG files, whose colour is stored at half resolution), and the text
    chunks of its file (only the test recogniser reads those)."""

    rgb: np.ndarray
    text_chunks: Mapping[str, str] = field(default_factory=dict)
    colour_block: tuple[int, int] = (1, 1)

    @property
    def width(self) -> int:
        return int(self.rgb.shape[1])

    @property
    def height(self) -> int:
        return int(self.rgb.shape[0])

    def bgr(self) -> np.ndarray:
        return np.ascontiguousarray(self.rgb[:, :, ::-1])


class Recognizer(Protocol):
    def recognize(self, image: PageImage) -> Sequence[RecognizedLine]: ...


def polygon_of(points: object) -> tuple[Point, ...]:
    """A polygon from any sequence of (x, y) pairs: lists, tuples or arrays."""
    array = np.asarray(points, dtype=np.float64).reshape(-1, 2)
    return tuple((float(x), float(y)) for x, y in array)


def polygon_bounds(polygon: Sequence[Point]) -> tuple[float, float, float, float]:
    """left, top, right, bottom"""
    xs = [p[0] for p in polygon]
    ys = [p[1] for p in polygon]
    return min(xs), min(ys), max(xs), max(ys)


def attach_tokens(lines: Sequence[RecognizedLine], groups: Sequence[Sequence[Token]]) -> list[RecognizedLine]:
    """Gives each line the token group that spells its text and lies inside its polygon. Engines
    drop or reorder groups of lines they filtered, so groups are matched, not zipped."""
    result = list(lines)
    taken = [False] * len(result)
    for group in groups:
        if not group:
            continue
        best, best_inside = None, -1
        for index, line in enumerate(result):
            if taken[index] or align_tokens(line.text, group) is None:
                continue
            left, top, right, bottom = polygon_bounds(line.polygon)
            inside = 0
            for token in group:
                tl, tt, tr, tb = polygon_bounds(token.polygon)
                cx, cy = (tl + tr) / 2, (tt + tb) / 2
                inside += left - 1 <= cx <= right + 1 and top - 1 <= cy <= bottom + 1
            if inside > best_inside:
                best, best_inside = index, inside
        if best is not None and best_inside > 0:
            taken[best] = True
            line = result[best]
            result[best] = RecognizedLine(line.text, line.confidence, line.polygon, tuple(group))
    return result
