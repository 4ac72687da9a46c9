"""The shortcuts the analysis takes for speed give what the general routines give: the
percentile of a shape's or a word's contrasts exactly as numpy computes it, the extents of all
shapes of a line at once as one shape at a time, the colour distance as numpy's norm, the
background's least-squares fit as a full decomposition gives it, the fitted surface evaluated row
by row (or filled, where it is flat to float32 precision) as the matrix over every pixel gives it,
and a text's extent in a reference face read from its glyphs' coverage as drawing it onto a blank
frame gives it."""

import copy

import numpy as np
import pytest
from PIL import Image

from drawing import LineSpec, draw, gradient, solid
from ocr_server.box_sizing import COVERED_SHARE, covered_extents
from ocr_server.colors import median_colour
from ocr_server.ink import (Surface, _design, _distance, _least_squares, analyse_line, fit_surface, median,
                            percentile)
from ocr_server.reference_fonts import REFERENCE_PIXELS, _cjk_face, _latin_face
from ocr_server.slide_rules import Box


@pytest.mark.parametrize("dtype", [np.float32, np.float64])
def test_percentile_is_exactly_numpys(dtype):
    rng = np.random.default_rng(5)
    for count in [*range(1, 80), 257, 4099]:
        values = (rng.random(count) * 440).astype(dtype)
        if count % 3 == 0:
            values = np.round(values)  # ties, as in flat strokes
        for q in (50, 95, 98, 99):
            assert percentile(values, q) == float(np.percentile(values, q)), (count, q)
        assert median(values) == float(np.median(values)), count


@pytest.mark.parametrize("samples_kept", [8, 40, 5000], ids=["degree 0", "degree 1", "degree 2"])
def test_the_surface_over_the_crop_is_the_fitted_polynomial(samples_kept):
    height, width = 70, 301
    ys, xs = np.mgrid[0:height, 0:width]
    pixels = np.stack([120 + 40 * xs / width, 90 + 30 * (ys / height) ** 2, 200 - 0.1 * xs], axis=2)
    pixels = (pixels + np.random.default_rng(2).normal(0, 1.5, pixels.shape)).astype(np.float32)
    samples = np.zeros((height, width), bool)
    samples.ravel()[np.random.default_rng(3).choice(height * width, samples_kept, replace=False)] = True

    surface, _ = fit_surface(pixels, samples)
    full = _design(xs.ravel().astype(np.float64), ys.ravel().astype(np.float64), width, height, surface.degree)
    expected = (full @ surface.coefficients).reshape(height, width, 3)
    grid = surface.grid()
    assert grid.dtype == np.float32 and grid.shape == (height, width, 3)
    assert np.abs(grid - expected).max() < 1e-3
    assert np.abs(surface.at(ys[samples], xs[samples]) - grid[samples]).max() < 1e-3


@pytest.mark.parametrize("layout", ["scattered", "one row", "two rows", "one column", "corners"])
def test_the_fit_is_the_full_decompositions_least_squares(layout):
    # Samples that leave terms undetermined (on one or two rows, a column, a few points) must get
    # the decomposition's minimum-norm answer, not a near-singular system's wild one.
    height, width = 60, 400
    rng = np.random.default_rng(4)
    ys, xs = np.divmod(rng.choice(height * width, 3000, replace=False), width)
    if layout == "one row":
        ys[:] = 7
    elif layout == "two rows":
        ys = np.where(ys % 2, 3, 52)
    elif layout == "one column":
        xs[:] = 398
    elif layout == "corners":
        ys, xs = np.array([0, 0, 59, 59] * 20), np.array([0, 399, 0, 399] * 20)
    design = _design(xs.astype(np.float64), ys.astype(np.float64), width, height, 2)
    values = np.stack([200 + 0.05 * xs, 40 + 0.3 * ys, 90 + 0.01 * xs * ys / 50], axis=1) + rng.normal(0, 2, (len(xs), 3))
    expected = np.linalg.lstsq(design, values, rcond=None)[0]
    assert np.abs(_least_squares(design, values) - expected).max() < 1e-6


@pytest.mark.parametrize("constant, tilt", [(247.3, 0.0), (247.3, 1e-12), (19.0, -3e-11)])
def test_a_surface_flat_to_float32_is_filled_with_what_evaluating_it_gives(constant, tilt):
    height, width = 70, 301
    coefficients = np.array([[constant, 12.5, 0.1], [tilt, -tilt, 0], [0, tilt, tilt], [tilt, 0, 0], [0, 0, tilt],
                             [tilt, tilt, 0]])
    surface = Surface(coefficients, width, height, 2)
    ys, xs = np.mgrid[0:height, 0:width]
    full = _design(xs.ravel().astype(np.float64), ys.ravel().astype(np.float64), width, height, 2)
    expected = (full @ coefficients).reshape(height, width, 3).astype(np.float32)
    assert np.array_equal(surface.grid(), expected)
    assert np.array_equal(surface.at(ys[::7, ::5].ravel(), xs[::7, ::5].ravel()), expected[::7, ::5].reshape(-1, 3))


def test_a_surface_that_crosses_a_float32_rounding_point_is_still_evaluated():
    # Halfway between two float32 values: the smallest slope sends one side up and the other down.
    midpoint = 1.0 + 2.0**-24
    surface = Surface(np.array([[midpoint] * 3, [1e-9] * 3, [0.0] * 3]), 301, 70, 1)
    grid = surface.grid()
    assert (grid[:, 0] < grid[:, -1]).all()
    assert np.array_equal(surface.at(np.array([0, 0]), np.array([0, 300])), grid[0, [0, -1]])


def test_the_colour_distance_is_numpys_norm():
    rng = np.random.default_rng(7)
    pixels = (rng.random((40, 90, 3)) * 255).astype(np.float32)
    surface = (rng.random((40, 90, 3)) * 255).astype(np.float32)
    distance = _distance(pixels, surface)
    assert distance.dtype == np.float32
    assert np.array_equal(distance, np.linalg.norm(pixels - surface, axis=2).astype(np.float32))


def _extents_one_shape_at_a_time(ink):
    extents = []
    for label in ink.shapes:
        box = ink.shape_boxes[label]
        shape = ink.labels[box.slices] == label
        distance = ink.distance[box.slices]
        covered = shape & (distance >= COVERED_SHARE * float(np.percentile(distance[shape], 95)))
        rows, columns = np.flatnonzero(covered.any(axis=1)), np.flatnonzero(covered.any(axis=0))
        extents.append((box.top + rows[0], box.top + rows[-1] + 1, box.left + columns[0], box.left + columns[-1] + 1))
    return extents


@pytest.mark.parametrize("background", ["flat", "gradient"])
def test_all_shapes_extents_at_once_are_each_shapes_own(background):
    paint = solid((245, 245, 240)) if background == "flat" else gradient((250, 240, 220), (120, 140, 200))
    words = [("Quiet", (20, 20, 30)), ("jumping", (200, 40, 40)), ("foxes;", (20, 20, 30))]
    specs = [LineSpec(words, x=40, baseline=90, size=48),
             LineSpec([("市场份额", (10, 60, 160))], x=40, baseline=190, size=40, face="cjk", joiner=""),
             LineSpec([("small print, i.j", (90, 90, 90))], x=40, baseline=240, size=13)]
    rgb, _, drawn = draw(640, 280, paint, specs)
    for line in drawn:
        left, top, right, bottom = line.ink
        ink = analyse_line(rgb, Box(left - 2, top - 2, right - left + 4, bottom - top + 4))
        assert len(ink.shapes) > 3
        assert covered_extents(ink) == _extents_one_shape_at_a_time(ink)


def test_the_median_colour_is_numpys_median():
    rng = np.random.default_rng(11)
    for count in range(1, 60):
        pixels = rng.integers(0, 256, (count, 3), dtype=np.uint8)
        assert np.array_equal(median_colour(pixels), np.median(pixels, axis=0)), count


def _rows_drawn_on_a_frame(face, text):
    rows = np.flatnonzero((np.asarray(face._render(text)) >= 128).any(axis=1))
    return (int(rows[0]) - 2 * REFERENCE_PIXELS, int(rows[-1]) + 1 - 2 * REFERENCE_PIXELS) if rows.size else None


@pytest.mark.parametrize("face, texts", [
    (_latin_face, ["H", "Quarterly results, 2026", "jumping foxes; gyp", "ÀÉÎÕÜ Çç Åå", "___", "   ", ".", "-",
                   "e" + "\u0301" * 12, "Ǻ" * 3 + "\u030a" * 9, "W" * 60, "ﬁ ﬂ ≠ ∑ √ ∫ ‰ † ‡"]),
    (_cjk_face, ["国", "市场份额与增长", "「引号」，。", "数据 2026 年", "一"]),
], ids=["latin", "cjk"])
def test_a_texts_rows_are_those_drawing_it_on_a_frame_gives(face, texts):
    face = face()
    if face is None:
        pytest.skip("the reference face is not installed")
    for text in texts:
        expected = _rows_drawn_on_a_frame(face, text)
        assert face._ink_rows(text, face._font.getlength(text)) == expected, text


class _BlockFont:
    """A font whose one glyph reaches past the frame on every side: fully covered above and below
    the frame, covered only left of the frame in its first rows, half covered elsewhere."""

    def getlength(self, text, *args, **kwargs):
        return 40.0

    def getmask2(self, text, mode="", *args, **kwargs):
        size = REFERENCE_PIXELS  # placed from an em left of the frame and an em above it
        block = np.full((5 * size, 5 * size), 128, np.uint8)
        block[:size], block[4 * size:] = 255, 255
        block[size:size + 20], block[size:size + 20, :size] = 0, 255
        return Image.fromarray(block).im, (-2 * size, -3 * size)


def test_coverage_beyond_the_frame_is_left_out_as_the_frame_leaves_it_out():
    face = _latin_face()
    if face is None:
        pytest.skip("the reference face is not installed")
    face = copy.copy(face)
    face._font = _BlockFont()
    expected = (20 - 2 * REFERENCE_PIXELS, REFERENCE_PIXELS)
    assert face._ink_rows("x", 40.0) == _rows_drawn_on_a_frame(face, "x") == expected
