"""One recognised image as the slide reads it: lines in reading order with their colours, runs
and box heights, and the picture with the placed lines' text erased."""

from __future__ import annotations

import logging
from dataclasses import dataclass
from typing import Any, Iterator, Sequence

import numpy as np

from .box_sizing import fitted_box
from .erasure import ErasedLine, erase_standard
from .image_codec import DecodedImage, encode_data_url
from .ink import analyse_line, margin_for
from .lama import LamaEraser, LamaUnavailable
from .recognition import RecognizedLine, Recognizer, polygon_bounds
from .row_guard import PlacedLine, keep_grouping
from .runs import Run, line_runs
from .slide_rules import Box, is_placed

log = logging.getLogger("ocr_server.page")

# Pixels of line areas analysed before their colours and sizes are measured: about 80 MB of
# working arrays (see _batches).
BATCH_PIXELS = 4_000_000


@dataclass
class _Line:
    source: RecognizedLine
    box: Box
    colour: str | None = None
    runs: Sequence[Run] = ()
    fitted: Box | None = None
    erased: ErasedLine | None = None  # what erasing a placed line's ink needs

    @property
    def placed(self) -> bool:
        return is_placed(self.source.text, self.source.confidence)


def _box_of(line: RecognizedLine, width: int, height: int) -> Box | None:
    if not line.polygon:
        return None
    left, top, right, bottom = polygon_bounds(line.polygon)
    left, right = max(0.0, left), min(float(width), right)
    top, bottom = max(0.0, top), min(float(height), bottom)
    if right <= left or bottom <= top:
        return None
    return Box(left, top, right - left, bottom - top)


def reading_order(lines: list[_Line]) -> list[_Line]:
    """Top to bottom in bands of lines that share most of their height, left to right in each."""
    ordered: list[_Line] = []
    band: list[_Line] = []
    band_top = band_bottom = 0.0
    for line in sorted(lines, key=lambda item: (item.box.y, item.box.x)):
        box = line.box
        overlap = min(band_bottom, box.bottom) - max(band_top, box.y)
        if band and overlap >= 0.5 * min(box.height, band_bottom - band_top):
            band.append(line)
            band_top, band_bottom = min(band_top, box.y), max(band_bottom, box.bottom)
            continue
        ordered += sorted(band, key=lambda item: item.box.x)
        band, band_top, band_bottom = [line], box.y, box.bottom
    return ordered + sorted(band, key=lambda item: item.box.x)


def _batches(lines: list[_Line]) -> Iterator[list[_Line]]:
    """Consecutive lines whose areas (boxes with their margins) come to at most BATCH_PIXELS,
    or a single line. A line's working arrays take about 20 bytes for each pixel of its area, and
    the largest pictures have many large lines, so not all of them may be kept at once; yet
    analysing several lines before measuring them is faster than taking one line through every
    step after another."""
    batch: list[_Line] = []
    pixels = 0
    for line in lines:
        margin = 2 * margin_for(line.box.height)
        area = (line.box.width + margin) * (line.box.height + margin)
        if batch and pixels + area > BATCH_PIXELS:
            yield batch
            batch, pixels = [], 0
        batch.append(line)
        pixels += area
    if batch:
        yield batch


def _number(value: float) -> float:
    return round(float(value), 2)


def _box_json(box: Box) -> dict[str, float]:
    return {"x": _number(box.x), "y": _number(box.y), "width": _number(box.width), "height": _number(box.height)}


def _line_json(line: _Line) -> dict[str, Any]:
    source = line.source
    result: dict[str, Any] = {
        "content": source.text,
        "confidence": round(float(source.confidence), 4),
        "boundingBox": _box_json(line.fitted or line.box),
        "boundingPolygon": [{"x": _number(x), "y": _number(y)} for x, y in source.polygon],
    }
    if line.colour:
        result["color"] = line.colour
    if len(line.runs) > 1:
        top, height = line.box.y, line.box.height
        result["runs"] = [
            {
                "text": run.text,
                **({"color": run.colour.hex} if run.colour else {}),
                "boundingBox": _box_json(Box(run.left, top, max(0.0, run.right - run.left), height)),
            }
            for run in line.runs
        ]
    return result


class PageReader:
    def __init__(self, recognizer: Recognizer, lama: LamaEraser) -> None:
        self._recognizer = recognizer
        self._lama = lama

    def read(self, image: DecodedImage, erasure_mode: str) -> dict[str, Any]:
        """The page's answer. Its picture is erased in place: it is not needed afterwards."""
        page = image.page
        width, height = page.width, page.height
        lines = []
        for source in self._recognizer.recognize(page):
            box = _box_of(source, width, height)
            if box is not None and isinstance(source.text, str):
                lines.append(_Line(source, box))
        lines = reading_order(lines)

        # A batch of lines at a time, keeping only what the answer and erasure need of each.
        boxes = [line.box for line in lines]
        for batch in _batches(lines):
            inks = [analyse_line(page.rgb, line.box, boxes, page.colour_block) for line in batch]
            for line, ink in zip(batch, inks):
                colour, line.runs = line_runs(line.source, ink)
                line.colour = colour.hex if colour else None
                line.fitted = fitted_box(line.source.text, line.box, line.source.polygon, ink, width, height)
                if ink is not None and line.placed:
                    line.erased = ErasedLine(ink.region, ink.mask, line.box.height)
            del inks, ink  # before the next batch is analysed

        self._keep_rows(lines, height)
        erased, fallback = self._erase(page.rgb, [line.erased for line in lines if line.erased is not None],
                                       erasure_mode)
        result_page = {
            "width": width,
            "height": height,
            "lines": [_line_json(line) for line in lines],
            "erasedBackground": encode_data_url(erased, image.format),
        }
        if fallback is not None:
            result_page["erasureFallback"] = fallback
        return {"status": "ok", "pages": [result_page]}

    @staticmethod
    def _keep_rows(lines: list[_Line], image_height: int) -> None:
        placed = {index: line for index, line in enumerate(lines) if line.placed}
        before = [PlacedLine(index, line.source.text, line.box) for index, line in placed.items()]
        fitted = {index: line.fitted for index, line in placed.items() if line.fitted is not None}
        kept = keep_grouping(before, fitted, image_height)
        for index, line in enumerate(lines):
            if index not in kept:
                line.fitted = None

    def _erase(self, rgb: np.ndarray, erased_lines: list[ErasedLine],
               erasure_mode: str) -> tuple[np.ndarray, str | None]:
        """The erased picture, and why standard erasure stood in for the precise one asked for
        (None when it did not): the app tells the user."""
        fallback = None
        if erasure_mode == "precise":
            try:
                return self._lama.erase(rgb, erased_lines), None
            except LamaUnavailable as reason:
                log.warning("Precise erasure is unavailable (%s); using standard erasure", reason)
                fallback = " ".join(str(reason).split())
        return erase_standard(rgb, erased_lines), fallback
