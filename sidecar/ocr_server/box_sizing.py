"""Box heights that make the slide set each line at the size it was drawn at.

The slide sizes a line's font from its box height alone (a fixed share of it). Detector boxes
hug the ink, whose height depends on the letters (ascenders, capitals, descenders) as much as
on the size, so their heights would make text too small and the lines of one list uneven.
Instead the drawn size is measured: the line's ink extent is compared with the extent of the
same text rendered in the face the slide will use, which gives the size in pixels and the
baseline. The box then gets the height that gives that size, centred where the text's body is,
and is narrowed in size only where the text set at that size would not fit the box's width."""

from __future__ import annotations

import math
from typing import Sequence

import numpy as np

from .ink import LineInk
from .recognition import Point
from .reference_fonts import face_for
from .slide_rules import (
    HORIZONTAL_WIDTH_PAD_INCHES,
    Box,
    font_factor,
    is_vertical_cjk,
    slide_size,
    trim,
)

# A polygon whose top edge slopes more than this is not a horizontal line of text.
MAX_SLOPE_DEGREES = 3.0
# The size measured from the ink must lie within these multiples of what the box implies (a line
# of x-height letters alone in a tight box implies about a third of its size), or the
# measurement is not trusted: an icon in the box, a misread text.
PLAUSIBLE_RATIO = (0.5, 3.2)
# PowerPoint wraps a line that is even slightly too wide; keep a hair of room.
WIDTH_ROOM = 0.995
# Of each shape of ink, pixels at least this share of its strongest contrast count as covered:
# the same half-coverage edge at which the reference rendering is measured.
COVERED_SHARE = 0.5


def is_horizontal(polygon: Sequence[Point]) -> bool:
    if len(polygon) < 2:
        return True
    (x0, y0), (x1, y1) = polygon[0], polygon[1]
    if abs(x1 - x0) < 1e-6:
        return False
    return abs(math.degrees(math.atan2(y1 - y0, x1 - x0))) <= MAX_SLOPE_DEGREES


def ink_extent(ink: LineInk) -> tuple[float, float] | None:
    """Top and bottom (exclusive) image rows of the line's covered ink. Underlines and
    strike-throughs (long, flat shapes) are left out: they are not letters."""
    extents = covered_extents(ink)
    if not extents:
        return None
    top = min(e[0] for e in extents)
    bottom = max(e[1] for e in extents)
    left = min(e[2] for e in extents)
    right = max(e[3] for e in extents)
    letters = [
        e for e in extents
        if not ((e[3] - e[2]) >= 0.6 * (right - left) and (e[1] - e[0]) <= 0.12 * (bottom - top)
                and (e[3] - e[2]) >= 12 * (e[1] - e[0]))
    ] or extents
    return (ink.region.top + min(e[0] for e in letters), ink.region.top + max(e[1] for e in letters))


def covered_extents(ink: LineInk) -> list[tuple[int, int, int, int]]:
    """Each shape's covered pixels' top, bottom, left and right (exclusive), in the region's
    coordinates, in label order. Covered: at least COVERED_SHARE of the shape's 95th percentile
    of contrast (numpy's linear percentile). All shapes at once, grouped by sorting."""
    if not ink.shapes:
        return []
    ys, xs = np.nonzero(ink.mask)  # the pixels of the line's shapes
    labels = ink.labels[ys, xs]
    distance = ink.distance[ys, xs]
    order = np.lexsort((distance, labels))
    ys, xs, labels, distance = ys[order], xs[order], labels[order], distance[order]
    starts = np.flatnonzero(np.r_[True, labels[1:] != labels[:-1]])
    counts = np.diff(np.r_[starts, len(labels)])

    position = (counts - 1) * (95 / 100)
    below = np.floor(position).astype(np.intp)
    at_top = position >= counts - 1
    low_index = np.where(at_top, counts - 1, below) + starts
    high_index = np.where(at_top, counts - 1, below + 1) + starts
    low, high = distance[low_index], distance[high_index]
    gamma = np.where(at_top, 0.0, position - below)
    difference = (high - low).astype(np.float64)
    peak = np.where(gamma >= 0.5, high.astype(np.float64) - difference * (1 - gamma),
                    low.astype(np.float64) + difference * gamma)
    # Compared in the contrasts' own precision, as a single threshold would be.
    threshold = (COVERED_SHARE * np.where(at_top, high.astype(np.float64), peak)).astype(np.float32)

    covered = distance >= np.repeat(threshold, counts)
    ys, xs, labels = ys[covered], xs[covered], labels[covered]
    firsts = np.flatnonzero(np.r_[True, labels[1:] != labels[:-1]])
    if not firsts.size:
        return []
    tops, bottoms = np.minimum.reduceat(ys, firsts), np.maximum.reduceat(ys, firsts) + 1
    lefts, rights = np.minimum.reduceat(xs, firsts), np.maximum.reduceat(xs, firsts) + 1
    return list(zip(tops.tolist(), bottoms.tolist(), lefts.tolist(), rights.tolist()))


def fitted_box(content: str, box: Box, polygon: Sequence[Point], ink: LineInk | None,
               image_width: int, image_height: int) -> Box | None:
    """The box that sets this line at its drawn size, or None to leave the detector's box."""
    text = trim(content)
    if ink is None or not text or not is_horizontal(polygon) or is_vertical_cjk(box, content):
        return None
    face = face_for(content)
    shape = face.shape(text) if face else None
    extent = ink_extent(ink)
    if shape is None or extent is None or shape.bottom - shape.top <= 0:
        return None

    top, bottom = extent
    size = (bottom - top) / (shape.bottom - shape.top)  # pixels per em
    baseline = top - shape.top * size
    factor = font_factor(content)
    implied = box.height * factor
    if implied <= 0 or not PLAUSIBLE_RATIO[0] <= size / implied <= PLAUSIBLE_RATIO[1]:
        return None

    slide_width, _ = slide_size(image_width, image_height)
    room = (box.width + HORIZONTAL_WIDTH_PAD_INCHES * image_width / slide_width) * WIDTH_ROOM
    set_size = min(size, room / shape.advance) if shape.advance > 0 else size

    height = set_size / factor
    centre = baseline + face.body_centre * size
    fitted = Box(box.x, max(0.0, centre - height / 2), box.width, height)
    if is_vertical_cjk(fitted, content) != is_vertical_cjk(box, content):
        return None
    return fitted
