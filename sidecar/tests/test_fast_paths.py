"""The shortcuts the analysis takes for speed give what the general routines give: the
percentile of a shape's or a word's contrasts exactly as numpy computes it, and the fitted
background surface evaluated row by row as the matrix over every pixel gives it."""

import numpy as np
import pytest

from ocr_server.ink import _design, _distance, fit_surface, percentile


@pytest.mark.parametrize("dtype", [np.float32, np.float64])
def test_percentile_is_exactly_numpys(dtype):
    rng = np.random.default_rng(5)
    for count in [*range(1, 80), 257, 4099]:
        values = (rng.random(count) * 440).astype(dtype)
        if count % 3 == 0:
            values = np.round(values)  # ties, as in flat strokes
        for q in (50, 95, 98, 99):
            assert percentile(values, q) == float(np.percentile(values, q)), (count, q)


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


def test_the_colour_distance_is_numpys_norm():
    rng = np.random.default_rng(7)
    pixels = (rng.random((40, 90, 3)) * 255).astype(np.float32)
    surface = (rng.random((40, 90, 3)) * 255).astype(np.float32)
    distance = _distance(pixels, surface)
    assert distance.dtype == np.float32
    assert np.array_equal(distance, np.linalg.norm(pixels - surface, axis=2).astype(np.float32))
