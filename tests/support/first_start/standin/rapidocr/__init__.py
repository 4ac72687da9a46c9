"""A stand-in for RapidOCR 3.x, for first-start tests: the same names, configuration keys and
result object as the real engine, with a recogniser simple enough to predict.

Building the engine checks its configuration as strictly as the real one fails on it: every
stage (Det, Rec, Cls) on ONNX Runtime, PP-OCRv5, the mobile models, and a model file that exists
and starts with the stand-in model header (the test kit's model files do).

Recognition finds the bands of ink on a plain background (rows of pixels that differ clearly from
the picture's median colour) and reports one line per band, top to bottom. Lines are numbered on
across the pictures a process recognises, so each picture of a conversion reads differently: the
n-th line reads the n-th text of the JSON list in VELLUMORIX_STANDIN_OCR_LINES, or "Line n" beyond
it. When the band's ink falls into as many clusters (split at gaps wider than a third of the
band's height) as the text has words, each word gets its cluster's box. VELLUMORIX_STANDIN_OCR_DELAY
(seconds) makes each recognition take that long, so that a test can act while a conversion runs."""

from __future__ import annotations

import enum
import itertools
import json
import os
import threading
import time
from dataclasses import dataclass

import numpy as np

__version__ = "3.8.1"

MODEL_HEADER = b"vellumorix stand-in onnx model\n"
LINES_VARIABLE = "VELLUMORIX_STANDIN_OCR_LINES"
DELAY_VARIABLE = "VELLUMORIX_STANDIN_OCR_DELAY"
INK_DISTANCE = 96

_line_numbers = itertools.count()
_numbering = threading.Lock()


class EngineType(enum.Enum):
    ONNXRUNTIME = "onnxruntime"
    OPENVINO = "openvino"
    PADDLE = "paddle"
    TORCH = "torch"


class LangDet(enum.Enum):
    CH = "ch"
    EN = "en"
    MULTI = "multi"


class LangRec(enum.Enum):
    CH = "ch"
    EN = "en"


class ModelType(enum.Enum):
    MOBILE = "mobile"
    SERVER = "server"


class OCRVersion(enum.Enum):
    PPOCRV4 = "PP-OCRv4"
    PPOCRV5 = "PP-OCRv5"


@dataclass
class RapidOCROutput:
    boxes: np.ndarray | None = None
    txts: tuple | None = None
    scores: tuple | None = None
    word_results: tuple = (("", 1.0, None),)


def _check_stage(params, stage, language_type):
    expected = {
        "engine_type": EngineType.ONNXRUNTIME,
        "lang_type": language_type,
        "model_type": ModelType.MOBILE,
        "ocr_version": OCRVersion.PPOCRV5,
    }
    for key, value in expected.items():
        if params.get(f"{stage}.{key}") is not value:
            raise ValueError(f"{stage}.{key} must be {value}, not {params.get(f'{stage}.{key}')!r}")
    path = params.get(f"{stage}.model_path")
    if not path:
        raise ValueError(f"{stage}.model_path is not set")
    with open(path, "rb") as model:
        if model.read(len(MODEL_HEADER)) != MODEL_HEADER:
            raise RuntimeError(f"{path} is not a valid ONNX model")


class RapidOCR:
    def __init__(self, config_path=None, params=None):
        params = dict(params or {})
        if not os.path.isdir(params.get("Global.model_root_dir", "")):
            raise FileNotFoundError(f"Global.model_root_dir is not a folder: {params.get('Global.model_root_dir')!r}")
        _check_stage(params, "Det", LangDet.CH)
        _check_stage(params, "Rec", LangRec.CH)
        _check_stage(params, "Cls", LangDet.CH)
        self._word_boxes = bool(params.get("Global.return_word_box", False))

    def __call__(self, img_content, use_det=None, use_cls=None, use_rec=None, return_word_box=False, **kwargs):
        time.sleep(float(os.environ.get(DELAY_VARIABLE, "0") or "0"))
        image = np.asarray(img_content)
        if image.ndim == 2:
            image = image[:, :, None]
        background = np.median(image.reshape(-1, image.shape[2]), axis=0)
        ink = np.abs(image.astype(np.int32) - background.astype(np.int32)).sum(axis=2) > INK_DISTANCE
        bands = _runs(ink.any(axis=1), 0)
        if not bands:
            return RapidOCROutput()
        texts = _texts(len(bands))
        boxes, scores, words = [], [], []
        for (top, bottom), text in zip(bands, texts):
            columns = ink[top:bottom].any(axis=0)
            clusters = _runs(columns, max(1, (bottom - top) // 3))
            boxes.append(_quad(clusters[0][0], top, clusters[-1][1], bottom))
            scores.append(0.99)
            parts = text.split()
            if return_word_box and len(parts) == len(clusters):
                words.append(tuple((part, 0.99, _quad(left, top, right, bottom)) for part, (left, right) in zip(parts, clusters)))
        return RapidOCROutput(np.array(boxes, dtype=np.float32), tuple(texts), tuple(scores),
                              tuple(words) if words else RapidOCROutput.word_results)


def _texts(count):
    given = json.loads(os.environ.get(LINES_VARIABLE, "[]") or "[]")
    with _numbering:
        numbers = [next(_line_numbers) for _ in range(count)]
    return [str(given[n]) if n < len(given) else f"Line {n + 1}" for n in numbers]


def _runs(flags, allowed_gap):
    """[start, end) spans of True, joining spans separated by at most `allowed_gap` False."""
    spans = []
    for index in np.flatnonzero(flags):
        if spans and index - spans[-1][1] <= allowed_gap:
            spans[-1][1] = index + 1
        else:
            spans.append([index, index + 1])
    return [(int(start), int(end)) for start, end in spans]


def _quad(left, top, right, bottom):
    return [[left, top], [right, top], [right, bottom], [left, bottom]]
