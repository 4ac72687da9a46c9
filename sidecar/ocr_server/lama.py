"""Precise erasure with the LaMa inpainting model (TorchScript, "big-lama.pt").

LaMa paints the holes from a learned sense of the whole picture, which suits photographs and
patterns that a smooth surface cannot continue. It runs on crops around the text, each with
context around it and scaled down when large, and only the masked pixels of its output are
pasted back, so the rest of the picture stays exactly as it was."""

from __future__ import annotations

import logging
import os
import threading
from typing import Any, Sequence

import cv2
import numpy as np

from .erasure import ErasedLine, text_mask
from .ink import Region, clip_region

log = logging.getLogger("ocr_server.lama")

# LaMa sees this much around the text, in multiples of the line height (and at least MIN_CONTEXT).
CONTEXT_LINES = 1.5
MIN_CONTEXT = 24
# Longest side LaMa works at; larger crops are scaled down for it.
MAX_SIDE = 1024
# The model wants sides divisible by this.
SIDE_MULTIPLE = 8
# LaMa fills wider holes better than tight ones.
EXTRA_EDGE = 2


class LamaUnavailable(RuntimeError):
    """PyTorch or the model cannot be used; the text says why."""


class LamaEraser:
    def __init__(self, model_path: str) -> None:
        self._model_path = model_path
        self._model: Any = None
        self._lock = threading.Lock()

    def _load(self) -> Any:
        with self._lock:
            if self._model is not None:
                return self._model
            if not self._model_path or not os.path.isfile(self._model_path):
                raise LamaUnavailable(f"the LaMa model is not installed at {self._model_path or '(no path)'}")
            try:
                import torch
            except ImportError as error:
                raise LamaUnavailable(f"PyTorch is not installed ({error})") from None
            try:
                model = torch.jit.load(self._model_path, map_location="cpu")
                model.eval()
            except Exception as error:  # a damaged or foreign file
                raise LamaUnavailable(f"the LaMa model could not be loaded: {error}") from None
            log.info("Loaded the LaMa model from %s", self._model_path)
            self._model = model
            return model

    def erase(self, rgb: np.ndarray, lines: Sequence[ErasedLine]) -> np.ndarray:
        """Erases the lines' text in place and returns the picture; when it fails, the picture is
        as it was, for standard erasure to stand in."""
        model = self._load()
        import torch

        height, width = rgb.shape[:2]
        holes = text_mask((height, width), lines, extra=EXTRA_EDGE)
        before = rgb[holes]  # only the holes' pixels ever change
        try:
            for crop in crop_regions(lines, width, height):
                hole = holes[crop.slices]
                if not hole.any():
                    continue
                try:
                    painted = _paint(model, torch, rgb[crop.slices], hole)
                except Exception as error:  # out of memory, a model of another shape
                    raise LamaUnavailable(f"LaMa failed: {error}") from None
                rgb[crop.slices][hole] = painted[hole]
        except BaseException:
            rgb[holes] = before
            raise
        return rgb


def crop_regions(lines: Sequence[ErasedLine], width: int, height: int) -> list[Region]:
    """One crop per cluster of lines whose context areas overlap, as long as the cluster still
    fits the model's working size; larger clusters stay apart, so that a slide full of text is
    not all painted at a fraction of its resolution."""
    boxes = []
    for line in lines:
        context = max(MIN_CONTEXT, CONTEXT_LINES * line.box_height)
        region = line.region
        boxes.append((region.left - context, region.top - context, region.right + context, region.bottom + context))
    merged = True
    while merged:
        merged = False
        for i, j in ((i, j) for i in range(len(boxes)) for j in range(i + 1, len(boxes))):
            a, b = boxes[i], boxes[j]
            union = (min(a[0], b[0]), min(a[1], b[1]), max(a[2], b[2]), max(a[3], b[3]))
            overlapping = a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]
            if overlapping and max(union[2] - union[0], union[3] - union[1]) <= MAX_SIDE:
                boxes[i] = union
                del boxes[j]
                merged = True
                break
    return [clip_region(*box, width, height) for box in boxes]


def _paint(model: Any, torch: Any, crop: np.ndarray, hole: np.ndarray) -> np.ndarray:
    height, width = hole.shape
    scale = min(1.0, MAX_SIDE / max(height, width))
    image, mask = crop, hole.astype(np.uint8)
    if scale < 1.0:
        size = (max(1, round(width * scale)), max(1, round(height * scale)))
        image = cv2.resize(crop, size, interpolation=cv2.INTER_AREA)
        mask = (cv2.resize(mask * 255, size, interpolation=cv2.INTER_AREA) > 0).astype(np.uint8)
    h, w = mask.shape
    pad_h, pad_w = (-h) % SIDE_MULTIPLE, (-w) % SIDE_MULTIPLE
    image = np.pad(image, ((0, pad_h), (0, pad_w), (0, 0)), mode="symmetric")
    mask = np.pad(mask, ((0, pad_h), (0, pad_w)), mode="symmetric")

    image_tensor = torch.from_numpy(np.ascontiguousarray(image.transpose(2, 0, 1))).float().unsqueeze(0) / 255.0
    mask_tensor = torch.from_numpy(np.ascontiguousarray(mask)).float().unsqueeze(0).unsqueeze(0)
    with torch.inference_mode():
        result = model(image_tensor, mask_tensor)
    painted = result[0].permute(1, 2, 0).detach().cpu().numpy()[:h, :w]
    painted = np.clip(painted * 255.0 + 0.5, 0, 255).astype(np.uint8)
    if scale < 1.0:
        painted = cv2.resize(painted, (width, height), interpolation=cv2.INTER_CUBIC)
    return painted
