"""PaddleOCR 3.x with the PP-OCRv5 server models in the folders named by the environment."""

from __future__ import annotations

import os
from collections.abc import Mapping
from typing import Any, Sequence

from .recognition import PageImage, RecognizedLine, Token, attach_tokens, polygon_of
from .settings import Settings


class PaddleRecognizer:
    def __init__(self, engine: Any) -> None:
        self._engine = engine

    def recognize(self, image: PageImage) -> Sequence[RecognizedLine]:
        results = self._engine.predict(image.bgr(), return_word_box=True)
        return lines_from_paddle_result(results[0] if results else None)


def create_paddle_recognizer(settings: Settings) -> PaddleRecognizer:
    # The models are local folders: skip the start-up check of the online model sources.
    os.environ.setdefault("PADDLE_PDX_DISABLE_MODEL_SOURCE_CHECK", "True")
    from paddleocr import PaddleOCR

    engine = PaddleOCR(
        text_detection_model_dir=settings.det_model_dir,
        text_recognition_model_dir=settings.rec_model_dir,
        use_doc_orientation_classify=False,
        use_doc_unwarping=False,
        use_textline_orientation=False,
        return_word_box=True,
        text_det_limit_side_len=960,
    )
    return PaddleRecognizer(engine)


def _as_list(value: Any) -> list:
    return [] if value is None else list(value)


def lines_from_paddle_result(result: Any) -> list[RecognizedLine]:
    """Lines of one OCR pipeline result, a mapping with `rec_texts`, `rec_scores` and
    `rec_polys` (four points each), and with word boxes `text_word` and `text_word_region`: per
    line, the tokens (words, single characters or single spaces) and their polygons."""
    if not isinstance(result, Mapping):
        return []
    texts = _as_list(result.get("rec_texts"))
    scores = _as_list(result.get("rec_scores"))
    polygons = result.get("rec_polys")
    if polygons is None:
        polygons = result.get("dt_polys")
    polygons = _as_list(polygons)
    scores += [0.0] * (len(texts) - len(scores))
    lines = [
        RecognizedLine(str(text), float(score), polygon_of(polygon))
        for text, score, polygon in zip(texts, scores, polygons)
    ]
    groups = []
    for words, regions in zip(_as_list(result.get("text_word")), _as_list(result.get("text_word_region"))):
        groups.append([
            Token(str(word), polygon_of(region))
            for word, region in zip(_as_list(words), _as_list(regions))
            if str(word).strip()
        ])
    return attach_tokens(lines, groups)
