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

from .ink import Region, clip_region, fit_surface

# A background whose texture is weaker than this (RGB distance) is a pure surface.
SMOOTH_SPREAD = 2.5
INPAINT_RADIUS = 4


@dataclass(frozen=True)
class ErasedLine:
    """What erasure needs of a line: its ink, and its box's height for the width of the ink's edge."""

    region: Region  # the area the ink was found in
    mask: np.ndarray  # bool, region-sized: the line's ink
    box_height: float


def edge_width(box_height: float) -> int:
    """How far the blended edge (anti-aliasing, compression ringing) reaches past the ink."""
    return int(np.clip(1 + round(box_height / 30), 1, 4))


def text_mask(shape: tuple[int, int], lines: Sequence[ErasedLine], extra: int = 0) -> np.ndarray:
    """The pixels to replace: every line's ink, widened by its blended edge (and `extra`)."""
    height, width = shape
    mask = np.zeros(shape, dtype=bool)
    for line in lines:
        region = line.region
        radius = edge_width(line.box_height) + extra
        area = clip_region(region.left - radius, region.top - radius, region.right + radius, region.bottom + radius,
                           width, height)
        grown = np.zeros((area.height, area.width), dtype=np.uint8)
        top, left = region.top - area.top, region.left - area.left
        grown[top : top + region.height, left : left + region.width] = line.mask
        kernel = cv2.getStructuringElement(cv2.MORPH_ELLIPSE, (2 * radius + 1, 2 * radius + 1))
        mask[area.slices] |= cv2.dilate(grown, kernel).astype(bool)
    return mask


def fill_regions(lines: Sequence[ErasedLine], width: int, height: int, reach: int) -> list[Region]:
    return [
        clip_region(line.region.left - reach, line.region.top - reach, line.region.right + reach,
                    line.region.bottom + reach, width, height)
        for line in lines
    ]


def erase_standard(rgb: np.ndarray, lines: Sequence[ErasedLine]) -> np.ndarray:
    """Erases the lines' text in place, so that the largest pictures are never held twice, and
    returns the picture. Each hole is filled from the picture as erased so far."""
    if not lines:
        return rgb
    height, width = rgb.shape[:2]
    holes = text_mask((height, width), lines)
    reach = 2 * max(edge_width(line.box_height) for line in lines) + INPAINT_RADIUS
    for region in fill_regions(lines, width, height, reach):
        hole = holes[region.slices]
        if not hole.any():
            continue
        rgb[region.slices][hole] = _fill(rgb[region.slices], hole)
        holes[region.slices] = False
    return rgb


def _fill(pixels: np.ndarray, hole: np.ndarray) -> np.ndarray:
    """The new values of the hole's pixels (uint8 RGB crop), in the order of pixels[hole]."""
    fitted = fit_surface(pixels, ~hole)
    if fitted is not None and fitted[1] <= SMOOTH_SPREAD:
        # A pure surface: evaluated where the hole is, not over the whole crop.
        return _to_pixels(fitted[0].at(*np.nonzero(hole)))
    crop = pixels.astype(np.float32)
    surface = fitted[0].grid() if fitted is not None else np.zeros_like(crop)
    # Inpaint what the surface does not explain; the surface itself carries the gradient.
    residual = np.clip(crop - surface + 128.0, 0, 255).astype(np.uint8)
    inpainted = cv2.inpaint(residual, hole.astype(np.uint8), INPAINT_RADIUS, cv2.INPAINT_TELEA)
    return _to_pixels((surface + inpainted.astype(np.float32) - 128.0)[hole])


def _to_pixels(values: np.ndarray) -> np.ndarray:
    return np.clip(np.rint(values), 0, 255).astype(np.uint8)
