"""Erasure: where text stood, the picture must look like the background around it (a gradient
stays a gradient); everything else stays exactly as it was; lines the slide does not place are
not erased. Precise erasure pastes the LaMa model's output into the text's pixels only, and
falls back to standard erasure when the model cannot be used."""

import logging

import cv2
import numpy as np
import pytest

from drawing import LineSpec, draw, gradient, recognise, solid
from ocr_server import lama

BACKGROUNDS = {
    "white": solid((255, 255, 255)),
    "dark": solid((30, 30, 40)),
    "gradient": gradient((235, 240, 255), (40, 90, 170)),
    "warm gradient": gradient((250, 200, 120), (200, 40, 90)),
}
INK = {"white": (20, 20, 20), "dark": (240, 240, 240), "gradient": (200, 30, 30), "warm gradient": (255, 255, 255)}


def _slide(background, low_confidence=False):
    colour = INK[background]
    specs = [
        LineSpec([("Quarterly", colour), ("results", colour)], x=90, baseline=140, size=64, face="bold"),
        LineSpec([("Revenue", colour), ("grew", colour), ("by", colour), ("12%", colour)], x=90, baseline=260, size=36),
        LineSpec([("footnote", colour), ("jumping", colour), ("quickly", colour)], x=700, baseline=420, size=18),
        LineSpec([("中文", colour)], x=90, baseline=400, size=40, face="cjk", joiner=""),
        LineSpec([("faint", colour), ("guess", colour)], x=700, baseline=200, size=30,
                 confidence=0.2 if low_confidence else 0.9),
    ]
    return draw(1280, 720, BACKGROUNDS[background], specs)


def _ink_area(drawn_rgb, clean):
    return np.abs(drawn_rgb.astype(int) - clean.astype(int)).max(axis=2) > 0


@pytest.mark.parametrize("background", BACKGROUNDS)
def test_erased_text_becomes_the_background_around_it(background):
    rgb, clean, drawn = _slide(background)
    _, erased = recognise(rgb, drawn)
    ink = _ink_area(rgb, clean)
    error = np.abs(erased.astype(int) - clean.astype(int)).max(axis=2)

    assert error[ink].mean() <= 1.5
    assert np.percentile(error[ink], 99) <= 6
    far_from_text = ~cv2.dilate(ink.astype(np.uint8), np.ones((15, 15), np.uint8)).astype(bool)
    assert np.array_equal(erased[far_from_text], rgb[far_from_text])


def test_text_over_a_picture_is_filled_with_what_surrounds_it():
    # Text across a hard edge between two colours, with fine noise: the fill must keep the edge.
    def two_tone(width, height):
        rng = np.random.default_rng(7)
        base = np.where(np.arange(width)[None, :, None] < 400, [70, 140, 90], [230, 220, 200])
        return np.clip(base + rng.normal(0, 4, (height, width, 3)), 0, 255).astype(np.uint8)

    rgb, clean, drawn = draw(1280, 720, two_tone, [LineSpec([("Across", (0, 0, 0)), ("the", (0, 0, 0)), ("edge", (0, 0, 0))], x=250, baseline=300, size=48)])
    _, erased = recognise(rgb, drawn)
    ink = _ink_area(rgb, clean)
    error = np.abs(erased.astype(int) - clean.astype(int)).max(axis=2)

    assert np.median(error[ink]) <= 12
    left, right = ink[:, :400], ink[:, 400:]
    assert np.abs(erased[:, :400][left].mean(axis=0) - [70, 140, 90]).max() <= 10
    assert np.abs(erased[:, 400:][right].mean(axis=0) - [230, 220, 200]).max() <= 10


def test_lines_the_slide_does_not_place_are_left_in_the_picture():
    rgb, clean, drawn = _slide("white", low_confidence=True)
    _, erased = recognise(rgb, drawn)
    left, top, right, bottom = drawn[-1].ink

    assert np.array_equal(erased[top:bottom, left:right], rgb[top:bottom, left:right])
    assert not np.array_equal(erased[drawn[0].ink[1] : drawn[0].ink[3]], rgb[drawn[0].ink[1] : drawn[0].ink[3]])


torch = pytest.importorskip("torch")
FILL = (51, 102, 153)


@pytest.fixture(scope="module")
def fill_model(tmp_path_factory):
    """A stand-in for big-lama.pt with its calling convention: (image, mask) in, image out,
    RGB in 0..1, N x C x H x W."""

    class Fill(torch.nn.Module):
        def forward(self, image: torch.Tensor, mask: torch.Tensor) -> torch.Tensor:
            colour = torch.tensor([0.2, 0.4, 0.6]).view(1, 3, 1, 1)
            return image * (1 - mask) + colour * mask

    path = tmp_path_factory.mktemp("lama") / "big-lama.pt"
    torch.jit.script(Fill()).save(str(path))
    return str(path)


FULL_SIZE = lama.MAX_SIDE


@pytest.mark.parametrize("max_side", [FULL_SIZE, 96], ids=["full size", "scaled crops"])
def test_precise_erasure_pastes_the_model_output_into_the_text_only(fill_model, monkeypatch, max_side):
    monkeypatch.setattr(lama, "MAX_SIDE", max_side)
    rgb, clean, drawn = _slide("gradient")
    result, erased = recognise(rgb, drawn, "precise", fill_model)
    assert "erasureFallback" not in result["pages"][0]
    changed = np.abs(erased.astype(int) - rgb.astype(int)).max(axis=2) > 0
    ink = _ink_area(rgb, clean)

    assert changed[ink].mean() > 0.97  # the text is gone
    filled = erased[changed]
    assert np.abs(filled.astype(int) - FILL).max(axis=1).mean() <= (1 if max_side == FULL_SIZE else 20)
    near_text = cv2.dilate(ink.astype(np.uint8), np.ones((15, 15), np.uint8)).astype(bool)
    assert not changed[~near_text].any()


class _OutOfMemory(torch.nn.Module):
    def forward(self, image: torch.Tensor, mask: torch.Tensor) -> torch.Tensor:
        raise RuntimeError("CPU out of memory")


@pytest.mark.parametrize("model, reason", [
    ("missing", "the LaMa model is not installed at "),
    ("not a model", "the LaMa model could not be loaded: "),
    ("out of memory", "LaMa failed: "),
    ("out of memory after painting a crop", "LaMa failed: "),
])
def test_precise_erasure_falls_back_to_standard_and_says_why(tmp_path, caplog, monkeypatch, fill_model, model, reason):
    path = tmp_path / "big-lama.pt"
    if model == "not a model":
        path.write_bytes(b"not TorchScript")
    elif model == "out of memory":
        torch.jit.script(_OutOfMemory()).save(str(path))
    elif model == "out of memory after painting a crop":
        # Standard erasure must start from the picture as it was, not as the model left it.
        path, painted = fill_model, []

        def paint_once(*args):
            if painted:
                raise RuntimeError("CPU out of memory")
            painted.append(args[2].shape)
            return paint(*args)

        paint = lama._paint
        monkeypatch.setattr(lama, "_paint", paint_once)
        monkeypatch.setattr(lama, "MAX_SIDE", 96)  # a crop per line or less
    rgb, _, drawn = _slide("gradient")
    with caplog.at_level(logging.WARNING):
        result, precise = recognise(rgb, drawn, "precise", str(path))
    standard_result, standard = recognise(rgb, drawn, "standard")

    assert np.array_equal(precise, standard)
    assert model != "out of memory after painting a crop" or painted
    assert result["pages"][0]["erasureFallback"].startswith(reason)
    assert "erasureFallback" not in standard_result["pages"][0]
    assert any("Precise erasure is unavailable" in record.getMessage() for record in caplog.records)
