"""The faces the slide sets text in (Arial, and "PingFang SC" for text with CJK characters),
or faces with the same metrics where those are not installed, measured by rendering: how far a
text's ink reaches above and below its baseline, and how wide it is set."""

from __future__ import annotations

import functools
import os
import sys
from dataclasses import dataclass
from pathlib import Path

import numpy as np
from PIL import Image, ImageDraw, ImageFont

from .slide_rules import has_cjk, is_whitespace

REFERENCE_PIXELS = 96


def _font_dirs() -> list[Path]:
    windows = Path(os.environ.get("WINDIR", r"C:\Windows")) / "Fonts"
    local = Path(os.environ.get("LOCALAPPDATA", "")) / "Microsoft" / "Windows" / "Fonts"
    return [windows, local]


def _candidates(windows: list[str], others: list[tuple[str, int]]) -> list[tuple[Path, int]]:
    found = []
    if sys.platform == "win32":
        found += [(folder / name, 0) for folder in _font_dirs() for name in windows]
    found += [(Path(path), index) for path, index in others]
    return found


# Arial, or Liberation Sans, which has Arial's metrics.
LATIN_FACES = _candidates(
    ["arial.ttf"],
    [
        ("/System/Library/Fonts/Supplemental/Arial.ttf", 0),
        ("/Library/Fonts/Arial.ttf", 0),
        ("/usr/share/fonts/truetype/msttcorefonts/Arial.ttf", 0),
        ("/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf", 0),
        ("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", 0),
    ],
)
# PingFang SC, or a Simplified Chinese sans face with full-width ideographs in its place.
CJK_FACES = _candidates(
    ["msyh.ttc", "msyh.ttf", "simhei.ttf", "simsun.ttc"],
    [
        ("/System/Library/Fonts/PingFang.ttc", 0),
        ("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 2),
        ("/usr/share/fonts/noto-cjk/NotoSansCJK-Regular.ttc", 2),
    ],
)


@dataclass(frozen=True)
class TextShape:
    """Ink extent and advance of a text, in ems; y grows downward from the baseline."""

    top: float
    bottom: float
    advance: float


class ReferenceFace:
    def __init__(self, path: Path, index: int, body_sample: str) -> None:
        self.path = path
        self._body_sample = body_sample
        self._font = ImageFont.truetype(str(path), REFERENCE_PIXELS, index=index)
        self._missing = self._glyph_mask("\uffff")

    def _glyph_mask(self, text: str) -> np.ndarray:
        image = self._render(text)
        return np.asarray(image) >= 128

    @staticmethod
    def _frame_width(advance: float) -> int:
        """The width of the frame a text is drawn in: its advance with an em either side."""
        return max(int(np.ceil(advance)) + 2 * REFERENCE_PIXELS, 1)

    def _render(self, text: str) -> Image.Image:
        size = REFERENCE_PIXELS
        image = Image.new("L", (self._frame_width(self._font.getlength(text)), 3 * size), 0)
        ImageDraw.Draw(image).text((size, 2 * size), text, fill=255, font=self._font, anchor="ls")
        return image

    @functools.lru_cache(maxsize=4096)
    def covers(self, char: str) -> bool:
        """Whether the face has a glyph of its own for the character (not the missing-glyph box)."""
        if is_whitespace(char):
            return True
        glyph = self._glyph_mask(char)
        return not (glyph.shape == self._missing.shape and np.array_equal(glyph, self._missing))

    @functools.lru_cache(maxsize=1024)
    def shape(self, text: str) -> TextShape | None:
        """The text's ink extent (pixels at least half covered) and advance, or None when it has
        no ink or characters the face lacks."""
        if not all(self.covers(char) for char in text):
            return None
        advance = self._font.getlength(text)
        rows = self._ink_rows(text, advance)
        if rows is None:
            return None
        top, bottom = rows
        return TextShape(top=top / REFERENCE_PIXELS, bottom=bottom / REFERENCE_PIXELS, advance=advance / REFERENCE_PIXELS)

    def _ink_rows(self, text: str, advance: float) -> tuple[int, int] | None:
        """The first and past-the-last rows, in pixels below the baseline, that hold a pixel of
        the text at least half covered, within the frame _render draws in (two ems above the
        baseline to one below, an em either side of the advance). Read from the glyphs' own
        coverage, as drawing them onto a blank frame would leave it, without drawing a frame
        (which costs six times as much)."""
        size = REFERENCE_PIXELS
        coverage, (left, top) = self._font.getmask2(text, mode="L", anchor="ls")
        if 0 in coverage.size:
            return None
        # Pillow hands the coverage back as its core image, which only its private Image._new wraps
        # (as Pillow does itself): requirements-base.txt holds Pillow to the major version checked.
        ink = np.asarray(Image.Image()._new(coverage)) >= 128
        # Columns and rows of the coverage that land inside the frame.
        x0 = size + left
        ink = ink[max(0, -2 * size - top):max(0, size - top), max(0, -x0):max(0, self._frame_width(advance) - x0)]
        rows = np.flatnonzero(ink.any(axis=1))
        if rows.size == 0:
            return None
        first = max(top, -2 * size)
        return first + int(rows[0]), first + int(rows[-1]) + 1

    @functools.cached_property
    def body_centre(self) -> float:
        """Where the eye puts the middle of a line set in this face, in ems from the baseline:
        half the cap height for Latin faces, the middle of an ideograph for CJK faces."""
        shape = self.shape(self._body_sample)
        return (shape.top + shape.bottom) / 2 if shape else -0.35


def _first_face(candidates: list[tuple[Path, int]], body_sample: str) -> ReferenceFace | None:
    for path, index in candidates:
        if path.is_file():
            try:
                return ReferenceFace(path, index, body_sample)
            except OSError:
                continue
    return None


@functools.lru_cache(maxsize=1)
def _latin_face() -> ReferenceFace | None:
    return _first_face(LATIN_FACES, "H")


@functools.lru_cache(maxsize=1)
def _cjk_face() -> ReferenceFace | None:
    return _first_face(CJK_FACES, "国")


def face_for(text: str) -> ReferenceFace | None:
    """The face the slide sets this text in, as the slide chooses it; None when not installed."""
    return _cjk_face() if has_cjk(text) else _latin_face()
