"""Erasing recognised text from the picture.

Only the ink is replaced (a mask of the text's own pixels, widened by its blended edge), never
whole boxes, so what lies between and around the letters stays as it was. Each hole is filled
from a smooth surface fitted to the background around it, which continues gradients exactly,
plus the inpainted remainder (OpenCV's fast marching method) for texture the surface misses."""

from __future__ import annotations

from dataclasses import dataclass
from typing import Sequence

import cv2
import numpy as np

from .ink import LineInk, Region, clip_region, fit_background

# A background whose texture is weaker than this (RGB distance) is a pure surface.
SMOOTH_SPREAD = 2.5
INPAINT_RADIUS = 4


@dataclass(frozen=True)
class ErasedLine:
    ink: LineInk
    box_height: float


def edge_width(box_height: float) -> int:
    """How far the blended edge (anti-aliasing, compression ringing) reaches past the ink."""
    return int(np.clip(1 + round(box_height / 30), 1, 4))


def text_mask(shape: tuple[int, int], lines: Sequence[ErasedLine], extra: int = 0) -> np.ndarray:
    """The pixels to replace: every line's ink, widened by its blended edge (and `extra`)."""
    height, width = shape
    mask = np.zeros(shape, dtype=bool)
    for line in lines:
        ink = line.ink
        radius = edge_width(line.box_height) + extra
        area = clip_region(ink.region.left - radius, ink.region.top - radius,
                           ink.region.right + radius, ink.region.bottom + radius, width, height)
        grown = np.zeros((area.height, area.width), dtype=np.uint8)
        top, left = ink.region.top - area.top, ink.region.left - area.left
        grown[top : top + ink.region.height, left : left + ink.region.width] = ink.mask
        kernel = cv2.getStructuringElement(cv2.MORPH_ELLIPSE, (2 * radius + 1, 2 * radius + 1))
        mask[area.slices] |= cv2.dilate(grown, kernel).astype(bool)
    return mask


def fill_regions(lines: Sequence[ErasedLine], width: int, height: int, reach: int) -> list[Region]:
    return [
        clip_region(line.ink.region.left - reach, line.ink.region.top - reach,
                    line.ink.region.right + reach, line.ink.region.bottom + reach, width, height)
        for line in lines
    ]


def erase_standard(rgb: np.ndarray, lines: Sequence[ErasedLine]) -> np.ndarray:
    height, width = rgb.shape[:2]
    out = rgb.copy()
    if not lines:
        return out
    holes = text_mask((height, width), lines)
    reach = 2 * max(edge_width(line.box_height) for line in lines) + INPAINT_RADIUS
    for region in fill_regions(lines, width, height, reach):
        hole = holes[region.slices]
        if not hole.any():
            continue
        crop = out[region.slices].astype(np.float32)
        filled = _fill(crop, hole)
        out[region.slices][hole] = filled[hole]
        holes[region.slices] = False
    return out


def _fill(crop: np.ndarray, hole: np.ndarray) -> np.ndarray:
    fitted = fit_background(crop, ~hole)
    if fitted is None:
        fitted = (np.zeros_like(crop), float("inf"))
    surface, spread = fitted
    if spread <= SMOOTH_SPREAD:
        result = surface
    else:
        # Inpaint what the surface does not explain; the surface itself carries the gradient.
        residual = np.clip(crop - surface + 128.0, 0, 255).astype(np.uint8)
        inpainted = cv2.inpaint(residual, hole.astype(np.uint8), INPAINT_RADIUS, cv2.INPAINT_TELEA)
        result = surface + inpainted.astype(np.float32) - 128.0
    return np.clip(np.rint(result), 0, 255).astype(np.uint8)
