"""The slide puts lines that sit side by side into one text box, grouping them by their boxes'
centres, gaps, heights and font sizes. New box heights must not change that grouping, so it is
computed as the slide computes it, before and after, and lines whose new boxes would regroup
anything keep their detector boxes."""

from __future__ import annotations

from dataclasses import dataclass
from typing import Mapping, Sequence

from .slide_rules import Box, font_size_points, is_mostly_latin, trim

CENTRE_DISTANCE = 0.45
WIDE_GAP = 3.4
CLOSE_FONT_SIZES = 0.32
NARROW_GAP = 0.5
HEIGHT_DIFFERENCE = 0.45


@dataclass(frozen=True)
class PlacedLine:
    key: int
    content: str
    box: Box


@dataclass
class _Row:
    members: list[tuple[PlacedLine, float]]
    box: Box
    text: str
    font_size: float


def _upper_median(values: Sequence[float]) -> float:
    ordered = sorted(values)
    return ordered[len(ordered) // 2] if ordered else 0.0


def _bounds(boxes: Sequence[Box]) -> Box:
    left = min(b.x for b in boxes)
    top = min(b.y for b in boxes)
    right = max(b.right for b in boxes)
    bottom = max(b.bottom for b in boxes)
    return Box(left, top, max(0.0, right - left), max(0.0, bottom - top))


def _fits(row: _Row, line: PlacedLine, size: float, reference: float) -> bool:
    r, b = row.box, line.box
    if abs(r.centre_y - b.centre_y) > CENTRE_DISTANCE * reference:
        return False
    overlap = min(r.right, b.right) - max(r.x, b.x)
    gap = max(0.0, max(r.x, b.x) - min(r.right, b.right))
    difference = abs(row.font_size - size) / max(1.0, row.font_size, size)
    words_apart = is_mostly_latin(row.text) and is_mostly_latin(line.content) and difference <= CLOSE_FONT_SIZES
    allowed = (WIDE_GAP if words_apart else NARROW_GAP) * reference
    if overlap <= 0 and gap > allowed:
        return False
    return abs(r.height - b.height) / max(1.0, reference) <= HEIGHT_DIFFERENCE


def rows_of(lines: Sequence[PlacedLine], image_height: int) -> set[frozenset[int]]:
    """The groups of line keys that the slide puts into one text box each."""
    if not lines:
        return set()
    reference = _upper_median([line.box.height for line in lines if line.box.height > 0])
    if reference <= 0:
        return {frozenset([line.key]) for line in lines}
    rows: list[_Row] = []
    for line in sorted(lines, key=lambda item: (item.box.y, item.box.x)):
        size = font_size_points(line.box, line.content, image_height)
        row = next((candidate for candidate in rows if _fits(candidate, line, size, reference)), None)
        if row is None:
            rows.append(_Row([(line, size)], line.box, trim(line.content), size))
            continue
        row.members.append((line, size))
        row.members.sort(key=lambda member: member[0].box.x)
        row.box = _bounds([member[0].box for member in row.members])
        row.text = " ".join(trim(member[0].content) for member in row.members)
        row.font_size = _upper_median([member[1] for member in row.members])
    return {frozenset(member[0].key for member in row.members) for row in rows}


def keep_grouping(lines: Sequence[PlacedLine], fitted: Mapping[int, Box], image_height: int) -> dict[int, Box]:
    """The fitted boxes that can be used without changing any row; the lines of rows that would
    change keep their old boxes, until the grouping is the old one."""
    before = rows_of(lines, image_height)
    accepted = dict(fitted)
    while accepted:
        after = rows_of([PlacedLine(l.key, l.content, accepted.get(l.key, l.box)) for l in lines], image_height)
        changed = after ^ before
        if not changed:
            break
        reverted = set().union(*changed) & accepted.keys()
        if not reverted:
            # The change comes from the order in which lines are grouped, not from one row's
            # own lines: keep every detector box.
            return {}
        for key in reverted:
            del accepted[key]
    return accepted
