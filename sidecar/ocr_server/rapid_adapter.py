"""RapidOCR 3.x on ONNX Runtime with the PP-OCRv5 mobile models named by the environment."""

from __future__ import annotations

from typing import Any, Sequence

from .recognition import PageImage, RecognizedLine, Token, attach_tokens, polygon_of
from .settings import Settings


class RapidRecognizer:
    def __init__(self, engine: Any) -> None:
        self._engine = engine

    def recognize(self, image: PageImage) -> Sequence[RecognizedLine]:
        # Word boxes are asked for per call: the engine resets them to off on every call.
        return lines_from_rapid_output(self._engine(image.bgr(), return_word_box=True))


def create_rapid_recognizer(settings: Settings) -> RapidRecognizer:
    from rapidocr import EngineType, LangDet, LangRec, ModelType, OCRVersion, RapidOCR

    stage = {
        "engine_type": EngineType.ONNXRUNTIME,
        "model_type": ModelType.MOBILE,
        "ocr_version": OCRVersion.PPOCRV5,
    }
    params: dict[str, Any] = {
        "Global.model_root_dir": settings.rapid_model_root_dir,
        "Global.return_word_box": True,
        "Global.log_level": "warning",
    }
    for name, language, model_path in (
        ("Det", LangDet.CH, settings.rapid_det_model_path),
        ("Rec", LangRec.CH, settings.rapid_rec_model_path),
        ("Cls", LangDet.CH, settings.rapid_cls_model_path),
    ):
        params.update({f"{name}.{key}": value for key, value in stage.items()})
        params[f"{name}.lang_type"] = language
        params[f"{name}.model_path"] = model_path
    return RapidRecognizer(RapidOCR(params=params))


def lines_from_rapid_output(output: Any) -> list[RecognizedLine]:
    """Lines of a RapidOCROutput: `boxes` (N x 4 x 2), `txts`, `scores`, and `word_results`, one
    tuple per line of (text, score, four points) words. An empty result has no boxes."""
    boxes = getattr(output, "boxes", None)
    texts = getattr(output, "txts", None)
    if boxes is None or texts is None:
        return []
    scores = list(getattr(output, "scores", None) or [])
    scores += [0.0] * (len(texts) - len(scores))
    lines = [
        RecognizedLine(str(text), float(score), polygon_of(box))
        for box, text, score in zip(boxes, texts, scores)
    ]
    groups = []
    for group in getattr(output, "word_results", None) or ():
        words = [
            Token(str(word[0]), polygon_of(word[2]))
            for word in group or ()
            if isinstance(word, (tuple, list)) and len(word) >= 3 and word[2] is not None
        ]
        groups.append(words)
    return attach_tokens(lines, groups)
