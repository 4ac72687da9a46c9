"""The colour of text: measured from the line's ink pixels that differ most from the background
(the fully covered centres of strokes, not their blended edges), so thin strokes and light text
on dark backgrounds come out as the ink and never as the background. Where the file stores
colour at a lower resolution than brightness (most JPEG files), the colour that the background
diluted is restored from how much of each pixel block the ink covers."""

from __future__ import annotations

from dataclasses import dataclass

import cv2
import numpy as np

from .ink import LineInk, percentile

# Pixels at least this share of the strongest ink contrast (a high percentile, so that a few
# stray pixels do not set it) count as fully inked.
CORE_SHARE = 0.9
CORE_PERCENTILE = 98
# Fewer core pixels than this make a colour too unsure to start a run of its own.
RELIABLE_PIXELS = 12


@dataclass(frozen=True)
class InkColour:
    rgb: tuple[int, int, int]
    pixels: int  # how many core pixels it was measured from

    @property
    def hex(self) -> str:
        return "#{:02X}{:02X}{:02X}".format(*self.rgb)


def ink_colour(ink: LineInk, left: int | None = None, right: int | None = None) -> InkColour | None:
    """The ink colour between two image columns (the whole line without them)."""
    start, stop = 0, ink.region.width
    if left is not None or right is not None:
        start = max(0, (left if left is not None else ink.region.left) - ink.region.left)
        stop = min(ink.region.width, (right if right is not None else ink.region.right) - ink.region.left)
        if stop <= start:
            return None
    mask = ink.mask[:, start:stop]
    distance = ink.distance[:, start:stop]
    strengths = distance[mask]
    if strengths.size == 0:
        return None
    core = mask & (distance >= CORE_SHARE * percentile(strengths, CORE_PERCENTILE))
    return _colour_of(ink, core, start, stop)


def _colour_of(ink: LineInk, core: np.ndarray, start: int, stop: int) -> InkColour | None:
    """The colour of the core pixels, given for the region's columns start to stop."""
    count = int(core.sum())
    if count == 0:
        return None
    rgb = None
    if ink.colour_block != (1, 1):
        whole = np.zeros_like(ink.mask)
        whole[:, start:stop] = core
        rgb = _undiluted(ink, whole)
    if rgb is None:
        rgb = median_colour(ink.pixels[:, start:stop][core])
    return InkColour(tuple(int(round(v)) for v in np.clip(rgb, 0, 255)), count)


def median_colour(pixels: np.ndarray) -> np.ndarray:
    """np.median(pixels, axis=0) of an (n, 3) uint8 array, n > 0, without numpy's general
    machinery: the middle value of each channel, or the mean of the middle two."""
    half = len(pixels) // 2
    if len(pixels) % 2:
        return np.partition(pixels, half, axis=0)[half].astype(np.float64)
    middle = np.partition(pixels, (half - 1, half), axis=0)
    return (middle[half - 1].astype(np.float64) + middle[half]) / 2


# JPEG's colour space: brightness at full resolution, colour (Cb, Cr) shared by pixel blocks.
_TO_YCC = np.array([[0.299, 0.587, 0.114], [-0.168736, -0.331264, 0.5], [0.5, -0.418688, -0.081312]])
_FROM_YCC = np.linalg.inv(_TO_YCC)
# Below this brightness contrast the ink's coverage of a pixel cannot be told from brightness.
MIN_BRIGHTNESS_CONTRAST = 30.0
LEAST_COVERAGE = 0.35


def _undiluted(ink: LineInk, core: np.ndarray) -> np.ndarray | None:
    """The ink colour where the file stores colour per block of pixels: a thin stroke's colour
    is then averaged with the background around it. Brightness is stored per pixel, so it tells
    how much of each block the ink covers, and the colour is scaled back by that coverage."""
    pixels = ink.pixels.astype(np.float32) @ _TO_YCC.T
    background = ink.background @ _TO_YCC.T
    contrast = pixels[..., 0] - background[..., 0]
    ink_brightness = float(np.median(pixels[..., 0][core]))
    span = ink_brightness - background[..., 0]
    if abs(float(np.median(span[core]))) < MIN_BRIGHTNESS_CONTRAST:
        return None
    with np.errstate(divide="ignore", invalid="ignore"):
        coverage = np.clip(np.where(np.abs(span) > 1, contrast / span, 0), 0, 1).astype(np.float32)
    coverage[~cv2.dilate(ink.mask.astype(np.uint8), np.ones((3, 3), np.uint8)).astype(bool)] = 0
    width, height = ink.colour_block
    # Decoders spread each block's colour smoothly over its neighbours: average coverage alike.
    shared = np.maximum(cv2.blur(coverage, (width + 1, height + 1)), LEAST_COVERAGE)
    colour = background[..., 1:] + (pixels[..., 1:] - background[..., 1:]) / shared[..., None]
    ycc = np.concatenate([pixels[..., :1], colour], axis=2)[core]
    return np.median(ycc, axis=0) @ _FROM_YCC.T


def srgb_to_lab(rgb: np.ndarray) -> np.ndarray:
    """CIE L*a*b* (D65) of sRGB colours given as 0-255 values, shape (..., 3)."""
    c = np.asarray(rgb, dtype=np.float64) / 255.0
    linear = np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)
    xyz = linear @ np.array([[0.4124, 0.2126, 0.0193], [0.3576, 0.7152, 0.1192], [0.1805, 0.0722, 0.9505]])
    xyz /= np.array([0.95047, 1.0, 1.08883])
    f = np.where(xyz > 216 / 24389, np.cbrt(xyz), (24389 / 27 * xyz + 16) / 116)
    return np.stack([116 * f[..., 1] - 16, 500 * (f[..., 0] - f[..., 1]), 200 * (f[..., 1] - f[..., 2])], axis=-1)


def colour_difference(a: tuple[int, int, int], b: tuple[int, int, int]) -> float:
    """CIE76 delta E: about 2 is just noticeable, above 20 clearly a different colour."""
    return float(np.linalg.norm(srgb_to_lab(np.array(a)) - srgb_to_lab(np.array(b))))
