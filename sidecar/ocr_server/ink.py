"""Which pixels of a line are ink. The background around and inside the line's box is modelled
as a smooth surface (a solid colour, a gradient or a gentle curve), fitted robustly so that other
text and small details do not pull it, or as one such surface per tone where the background has
several (an edge, a shape, a picture). Ink is what differs clearly from the background, kept
only where its connected shapes lie mostly inside the box. Colours, sizes and erasure all start
from this mask."""

from __future__ import annotations

import math
from dataclasses import dataclass
from typing import Iterator, Sequence

import cv2
import numpy as np

from .slide_rules import Box

# Colour distances are Euclidean in RGB (0 to 441).
MIN_INK_CONTRAST = 16.0
NOISE_MULTIPLE = 4.0
# Share of the box's strongest ink contrast below which a pixel is not ink. Low enough that a
# light word beside a dark one on the same line still counts.
INK_SHARE = 0.2
MAX_FIT_SAMPLES = 6000
MAX_NORMAL_CONDITION = 1e8  # above it, a fit takes the decomposition (see _least_squares)
# A background that one smooth surface fits worse than this (RGB spread) has several tones: an
# edge between two colours, a shape or a picture behind the text.
MULTI_TONE_SPREAD = 10.0
TONES = 3


@dataclass(frozen=True)
class Region:
    """A rectangle of the image, in pixels; right and bottom are exclusive."""

    left: int
    top: int
    right: int
    bottom: int

    @property
    def slices(self) -> tuple[slice, slice]:
        return slice(self.top, self.bottom), slice(self.left, self.right)

    @property
    def width(self) -> int:
        return self.right - self.left

    @property
    def height(self) -> int:
        return self.bottom - self.top


@dataclass
class LineInk:
    region: Region  # the box with a margin of background around it
    box: Region  # the line's box, clipped to the image
    pixels: np.ndarray  # uint8 RGB, region-sized: the image under the region
    mask: np.ndarray  # bool, region-sized: this line's ink
    distance: np.ndarray  # float32, region-sized: colour distance from the background model
    background: np.ndarray  # float32 RGB, region-sized: the background model's colour
    labels: np.ndarray  # int32, region-sized: connected shapes of ink (0 = none)
    shapes: list[int]  # the labels that belong to this line
    shape_boxes: dict[int, Region]  # each shape's bounding rectangle, in region coordinates
    colour_block: tuple[int, int] = (1, 1)  # pixels that share one colour sample in the file


def clip_region(left: float, top: float, right: float, bottom: float, width: int, height: int) -> Region:
    return Region(
        max(0, int(np.floor(left))),
        max(0, int(np.floor(top))),
        min(width, int(np.ceil(right))),
        min(height, int(np.ceil(bottom))),
    )


def margin_for(box_height: float) -> int:
    return int(np.clip(round(0.35 * box_height), 3, 48))


def _design(xs: np.ndarray, ys: np.ndarray, width: int, height: int, degree: int) -> np.ndarray:
    u = (xs - width / 2.0) / max(width, 1)
    v = (ys - height / 2.0) / max(height, 1)
    columns = [np.ones_like(u)]
    if degree >= 1:
        columns += [u, v]
    if degree >= 2:
        columns += [u * u, u * v, v * v]
    return np.stack(columns, axis=1)


@dataclass(frozen=True)
class Surface:
    """A fitted background surface over a crop: a polynomial of degree 0 to 2 in the crop's
    normalised coordinates, one per colour channel."""

    coefficients: np.ndarray  # (terms, 3), in the order of _design's columns
    width: int
    height: int
    degree: int

    def grid(self) -> np.ndarray:
        """The surface over the whole crop, float32 (height, width, 3). Evaluated row by row
        (what depends on the row alone first), not as a matrix over every pixel."""
        c = self.coefficients
        if self._is_constant():
            return np.broadcast_to(c[0].astype(np.float32), (self.height, self.width, 3)).copy()
        u = ((np.arange(self.width, dtype=np.float64) - self.width / 2.0) / max(self.width, 1))[None, :, None]
        v = ((np.arange(self.height, dtype=np.float64) - self.height / 2.0) / max(self.height, 1))[:, None, None]
        if self.degree == 1:
            surface = c[1] * u + (c[0] + c[2] * v)
        else:
            surface = (c[1] + c[4] * v) + c[3] * u
            surface *= u
            surface += c[0] + c[2] * v + c[5] * (v * v)
        return surface.astype(np.float32)

    def _is_constant(self) -> bool:
        """Whether every value of the surface, once made float32, is its constant term's: always
        for degree 0, and on a flat background, where the other terms are tiny, so that it can be
        filled instead of evaluated. Rounding is monotonic, so it holds when both ends of the
        surface's possible range round to the same float32 (u and v lie within -0.5 to 0.5; the
        margin covers float64 arithmetic)."""
        if self.degree == 0:
            return True
        c = self.coefficients
        reach = 0.5 * np.abs(c[1:3]).sum(axis=0)
        if self.degree == 2:
            reach += 0.25 * np.abs(c[3:6]).sum(axis=0)
        reach += 1e-9 * (1.0 + np.abs(c).sum(axis=0))
        return bool(np.array_equal((c[0] - reach).astype(np.float32), (c[0] + reach).astype(np.float32)))

    def at(self, ys: np.ndarray, xs: np.ndarray) -> np.ndarray:
        """The surface at the given pixels only, float32 (n, 3)."""
        if self._is_constant():
            return np.broadcast_to(self.coefficients[0].astype(np.float32), (len(xs), 3)).copy()
        design = _design(xs.astype(np.float64), ys.astype(np.float64), self.width, self.height, self.degree)
        return (design @ self.coefficients).astype(np.float32)


def fit_surface(pixels: np.ndarray, samples: np.ndarray) -> tuple[Surface, float] | None:
    """A smooth surface through the sampled pixels (robust to outliers), and the spread of the
    samples around it. None without enough samples."""
    height, width = samples.shape
    chosen = np.flatnonzero(samples)
    if len(chosen) < 3:
        return None
    if len(chosen) > MAX_FIT_SAMPLES:
        chosen = chosen[:: int(np.ceil(len(chosen) / MAX_FIT_SAMPLES))]
    ys, xs = np.divmod(chosen, width)
    degree = 2 if len(xs) >= 60 else 1 if len(xs) >= 12 else 0
    design = _design(xs.astype(np.float64), ys.astype(np.float64), width, height, degree)
    values = pixels[ys, xs].astype(np.float64)
    keep: slice | np.ndarray = slice(None)  # every sample, as views rather than copies, until a fit leaves some out
    spread = 0.0
    coefficients = None
    for _ in range(4):
        coefficients = _least_squares(design[keep], values[keep])
        residual = values - design @ coefficients
        residual *= residual
        residual = np.sqrt(np.add.reduce(residual, axis=1))  # np.linalg.norm's arithmetic, without its checks
        spread = float(1.4826 * median(residual[keep]))
        next_keep = residual <= max(3.0 * spread, 4.0)
        unchanged = np.array_equal(next_keep, keep) if isinstance(keep, np.ndarray) else next_keep.all()
        if unchanged or next_keep.sum() < 3 * design.shape[1]:
            break
        keep = next_keep
    return Surface(coefficients, width, height, degree), spread


def _least_squares(design: np.ndarray, values: np.ndarray) -> np.ndarray:
    """The least-squares coefficients. Solved from the normal equations, cheaper than a full
    decomposition of the samples, while their system is well conditioned, as it is for samples
    spread over the crop (at most six terms, coordinates within -0.5 to 0.5): its error then stays
    far below what rounding a colour can show. Samples that leave a term undetermined or nearly so
    (all on one or two rows, say) take the decomposition's minimum-norm answer."""
    gram = design.T @ design
    if np.linalg.cond(gram) < MAX_NORMAL_CONDITION:
        return np.linalg.solve(gram, design.T @ values)
    return np.linalg.lstsq(design, values, rcond=None)[0]


def fit_background(pixels: np.ndarray, samples: np.ndarray) -> tuple[np.ndarray, float] | None:
    """The fitted surface evaluated over the whole crop, and the spread of the samples."""
    fitted = fit_surface(pixels, samples)
    if fitted is None:
        return None
    surface, spread = fitted
    return surface.grid(), spread


def percentile(values: np.ndarray, q: float) -> float:
    """np.percentile(values, q) of a 1-D array without NaNs (linear interpolation, the same
    arithmetic), without the general machinery that costs far more than the work on the small
    arrays of one shape or one word."""
    count = values.size
    position = (count - 1) * (q / 100)
    if position >= count - 1:
        return float(values.max())
    below = int(np.floor(position))
    ordered = np.partition(values, (below, below + 1))
    low, high = ordered[below], ordered[below + 1]
    gamma = position - below
    difference = np.float64(high - low)
    if gamma >= 0.5:
        return float(np.float64(high) - difference * (1 - gamma))
    return float(np.float64(low) + difference * gamma)


def median(values: np.ndarray) -> float:
    """np.median(values) of a non-empty 1-D array without NaNs (the middle value, or the mean of
    the middle two), without the general machinery."""
    half = values.size // 2
    if values.size % 2:
        return float(np.partition(values, half)[half])
    ordered = np.partition(values, (half - 1, half))
    return float((ordered[half - 1] + ordered[half]) / 2)


def occupied_within(region: Region, boxes: Sequence[Box]) -> np.ndarray:
    """Which pixels of the region lie in any of the boxes, each widened to whole pixels: only
    the region's share, so no mask of the whole picture is needed."""
    occupied = np.zeros((region.height, region.width), dtype=bool)
    for box in boxes:
        top, bottom = max(int(box.y), region.top), min(math.ceil(box.bottom), region.bottom)
        left, right = max(int(box.x), region.left), min(math.ceil(box.right), region.right)
        if top < bottom and left < right:
            occupied[top - region.top : bottom - region.top, left - region.left : right - region.left] = True
    return occupied


def analyse_line(rgb: np.ndarray, box: Box, occupied: Sequence[Box] = (),
                 colour_block: tuple[int, int] = (1, 1)) -> LineInk | None:
    """The ink of one line. `occupied` is every recognised line's box; the background is sampled
    outside them where enough of the margin is free."""
    image_height, image_width = rgb.shape[:2]
    inner = clip_region(box.x, box.y, box.right, box.bottom, image_width, image_height)
    if inner.width < 1 or inner.height < 1:
        return None
    margin = margin_for(box.height)
    region = clip_region(box.x - margin, box.y - margin, box.right + margin, box.bottom + margin,
                         image_width, image_height)
    pixels = rgb[region.slices].astype(np.float32)
    in_box = np.zeros((region.height, region.width), dtype=bool)
    in_box[inner.top - region.top : inner.bottom - region.top, inner.left - region.left : inner.right - region.left] = True

    # First pass: the background from the margin (glyph edges just outside a tight box left out).
    near_box = cv2.dilate(in_box.astype(np.uint8), np.ones((5, 5), np.uint8)).astype(bool)
    ring = ~near_box
    if occupied:
        free = ring & ~occupied_within(region, occupied)
        if free.sum() >= 0.3 * ring.sum():
            ring = free
    if ring.sum() < 3:
        ring = ~in_box if (~in_box).any() else np.ones_like(in_box)
    background = background_distance(pixels, ring)
    if background is None:
        return None
    mask = _ink(background, in_box)

    # Second pass: refit with the box's own background pixels, which follow a gradient better.
    spread_pixels = cv2.dilate(mask.astype(np.uint8), np.ones((5, 5), np.uint8)).astype(bool)
    samples = (ring | in_box) & ~spread_pixels
    refitted = background_distance(pixels, samples) if samples.sum() >= 12 else None
    if refitted is not None:
        background = refitted
        mask = _ink(background, in_box)

    labels_count, labels, stats, _ = cv2.connectedComponentsWithStats(mask.astype(np.uint8), connectivity=8)
    inside_counts = np.bincount(labels[in_box].ravel(), minlength=labels_count)
    shapes = [label for label in range(1, labels_count) if inside_counts[label] * 2 >= stats[label, cv2.CC_STAT_AREA]]
    belongs = np.zeros(labels_count, dtype=bool)
    belongs[shapes] = True
    line_mask = belongs[labels]
    shape_boxes = {
        label: Region(int(stats[label, cv2.CC_STAT_LEFT]), int(stats[label, cv2.CC_STAT_TOP]),
                      int(stats[label, cv2.CC_STAT_LEFT] + stats[label, cv2.CC_STAT_WIDTH]),
                      int(stats[label, cv2.CC_STAT_TOP] + stats[label, cv2.CC_STAT_HEIGHT]))
        for label in shapes
    }
    return LineInk(region, inner, rgb[region.slices], line_mask, background.distance, background.colour,
                   labels.astype(np.int32, copy=False), shapes, shape_boxes, colour_block)


@dataclass
class Background:
    distance: np.ndarray  # float32 (h, w): each pixel's colour distance from the background
    colour: np.ndarray  # float32 (h, w, 3): the background colour nearest each pixel
    spread: float  # how far the sampled background pixels lie from it (robust)


def background_distance(pixels: np.ndarray, samples: np.ndarray) -> Background | None:
    """The background under and around a line, from the sampled pixels. A background of several
    tones is modelled as one surface per tone; a pixel's background is the nearest tone, or the
    nearest blend of two tones (the edge between them)."""
    fitted = fit_background(pixels, samples)
    if fitted is None:
        return None
    surface, spread = fitted
    single = Background(_distance(pixels, surface), surface, spread)
    if spread <= MULTI_TONE_SPREAD:
        return single

    ys, xs = np.nonzero(samples)
    step = max(1, int(np.ceil(len(xs) / MAX_FIT_SAMPLES)))
    ys, xs = ys[::step], xs[::step]
    if len(xs) < 3 * TONES:
        return single
    cv2.setRNGSeed(1)
    criteria = (cv2.TERM_CRITERIA_EPS + cv2.TERM_CRITERIA_MAX_ITER, 20, 1.0)
    _, labels, _ = cv2.kmeans(pixels[ys, xs].astype(np.float32), TONES, None, criteria, 2, cv2.KMEANS_PP_CENTERS)
    tones = []
    for tone in range(TONES):
        chosen = np.zeros_like(samples)
        chosen[ys[labels.ravel() == tone], xs[labels.ravel() == tone]] = True
        tone_fit = fit_background(pixels, chosen)
        if tone_fit is not None:
            tones.append(tone_fit[0])
    # The nearest candidate (the first of equally near ones), one candidate at a time: a wide line's
    # candidates side by side would cost many times its crop.
    distance = colour = None
    for candidate in _candidates(pixels, tones):
        candidate_distance = np.linalg.norm(pixels - candidate, axis=2)
        if distance is None:
            distance, colour = candidate_distance, candidate.copy()  # the tones are still needed for blends
            continue
        nearer = candidate_distance < distance
        distance[nearer] = candidate_distance[nearer]
        colour[nearer] = candidate[nearer]
    tone_spread = float(1.4826 * np.median(distance[samples]))
    if tone_spread >= spread:
        return single
    return Background(distance.astype(np.float32), colour.astype(np.float32), tone_spread)


def _candidates(pixels: np.ndarray, tones: list[np.ndarray]) -> Iterator[np.ndarray]:
    """Each tone, then the nearest blend of each pair of tones (made when asked for)."""
    yield from tones
    for i in range(len(tones)):
        for j in range(i + 1, len(tones)):
            yield _nearest_blend(pixels, tones[i], tones[j])


def _distance(pixels: np.ndarray, surface: np.ndarray) -> np.ndarray:
    """Each pixel's colour distance from the surface, float32: what np.linalg.norm(..., axis=2)
    computes, with its temporaries reused."""
    difference = pixels - surface
    difference *= difference
    distance = np.add.reduce(difference, axis=2)
    return np.sqrt(distance, out=distance).astype(np.float32, copy=False)


def _nearest_blend(pixels: np.ndarray, a: np.ndarray, b: np.ndarray) -> np.ndarray:
    direction = b - a
    length = np.maximum((direction * direction).sum(axis=2, keepdims=True), 1e-6)
    share = np.clip(((pixels - a) * direction).sum(axis=2, keepdims=True) / length, 0, 1)
    return a + share * direction


def _ink(background: Background, in_box: np.ndarray) -> np.ndarray:
    inside = background.distance[in_box]
    peak = percentile(inside, 99) if inside.size else 0.0
    threshold = max(MIN_INK_CONTRAST, NOISE_MULTIPLE * background.spread, INK_SHARE * peak)
    return background.distance > threshold
