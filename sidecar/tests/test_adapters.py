"""The engine adapters, checked against small fakes of the result objects that RapidOCR 3.x
(RapidOCROutput) and PaddleOCR 3.x (the OCR pipeline's result mapping) document, and against
fake engine modules that record how they are built and called."""

import sys
import types
from dataclasses import dataclass

import numpy as np
import pytest

from ocr_server.paddle_adapter import PaddleRecognizer, create_paddle_recognizer, lines_from_paddle_result
from ocr_server.rapid_adapter import RapidRecognizer, create_rapid_recognizer, lines_from_rapid_output
from ocr_server.recognition import PageImage
from ocr_server.runs import words_of
from ocr_server.settings import read_settings


@dataclass
class RapidOCROutput:
    """As documented: boxes (N x 4 x 2), txts, scores, and word_results with one tuple of
    (word, score, four points) per line; the default word_results when none were asked for."""

    boxes: np.ndarray | None = None
    txts: tuple | None = None
    scores: tuple | None = None
    word_results: tuple = (("", 1.0, None),)


def _quad(left, top, right, bottom):
    return [[left, top], [right, top], [right, bottom], [left, bottom]]


TITLE, BODY = _quad(10, 10, 200, 40), _quad(10, 60, 300, 90)


def _texts(lines):
    return [(line.text, [token.text for token in line.tokens]) for line in lines]


RAPID_OUTPUTS = {
    "words per line": (
        RapidOCROutput(np.array([TITLE, BODY], dtype=np.float32), ("Hello world", "第二行 text"), (0.98, 0.91),
                       ((("Hello", 0.99, _quad(10, 10, 90, 40)), ("world", 0.98, _quad(100, 10, 200, 40))),
                        (("第", 0.9, _quad(10, 60, 40, 90)), ("二", 0.9, _quad(40, 60, 70, 90)), ("行", 0.9, _quad(70, 60, 100, 90)),
                         ("text", 0.9, _quad(120, 60, 300, 90))))),
        [("Hello world", ["Hello", "world"]), ("第二行 text", ["第", "二", "行", "text"])],
    ),
    # The engine drops the word group of a line it has no word boxes for, so groups and lines no
    # longer pair up by position.
    "a line without its group": (
        RapidOCROutput(np.array([TITLE, BODY], dtype=np.float32), ("Title", "Body text"), (0.9, 0.8),
                       ((("Body", 0.9, _quad(10, 60, 100, 90)), ("text", 0.9, _quad(110, 60, 300, 90))),)),
        [("Title", []), ("Body text", ["Body", "text"])],
    ),
    "words that do not spell the line": (
        RapidOCROutput(np.array([TITLE], dtype=np.float32), ("Hello",), (0.9,), ((("Help", 0.9, _quad(10, 10, 200, 40)),),)),
        [("Hello", [])],
    ),
    "no word boxes asked for": (RapidOCROutput(np.array([TITLE], dtype=np.float32), ("Hello",), (0.9,)), [("Hello", [])]),
    "nothing found": (RapidOCROutput(), []),
}


@pytest.mark.parametrize("case", RAPID_OUTPUTS, ids=list(RAPID_OUTPUTS))
def test_rapid_output_becomes_lines_with_their_words(case):
    output, expected = RAPID_OUTPUTS[case]
    lines = lines_from_rapid_output(output)
    assert _texts(lines) == expected
    if lines:
        assert lines[0].polygon == tuple(tuple(map(float, point)) for point in TITLE)
        assert lines[0].confidence == pytest.approx(output.scores[0])


class OCRResult(dict):
    """The OCR pipeline's result: a mapping; word boxes as tokens that may be single letters,
    single spaces or words, with their polygons as arrays."""


def _paddle_result(**extra):
    return OCRResult(
        rec_texts=["Hi there", "中文"],
        rec_scores=[np.float32(0.95), np.float32(0.88)],
        rec_polys=[np.array(TITLE, dtype=np.int16), np.array(BODY, dtype=np.int16)],
        rec_boxes=np.array([[10, 10, 200, 40], [10, 60, 300, 90]], dtype=np.int16),
        **extra,
    )


def test_paddle_result_becomes_lines_with_whole_words():
    letters = ["H", "i", " ", "t", "h", "e", "r", "e"]
    regions = [np.array(_quad(10 + 20 * i, 10, 28 + 20 * i, 40)) for i in range(len(letters))]
    result = _paddle_result(text_word=[letters, ["中", "文"]],
                            text_word_region=[regions, [np.array(_quad(10, 60, 150, 90)), np.array(_quad(150, 60, 300, 90))]])
    first, second = lines_from_paddle_result(result)

    assert (first.text, first.confidence) == ("Hi there", pytest.approx(0.95))
    assert [first.text[w.start : w.end] for w in words_of(first, None)] == ["Hi", "there"]
    assert [(w.left, w.right) for w in words_of(first, None)] == [(10.0, 48.0), (70.0, 168.0)]
    assert [token.text for token in second.tokens] == ["中", "文"]


@pytest.mark.parametrize("result", [_paddle_result(), None, OCRResult()], ids=["no word boxes", "no result", "empty"])
def test_paddle_result_without_words_or_lines(result):
    lines = lines_from_paddle_result(result)
    assert all(not line.tokens for line in lines)
    assert len(lines) == (2 if result else 0)


ENVIRONMENT = {
    "VELLUMORIX_OCR_PROVIDER": "rapid",
    "VELLUMORIX_RAPID_MODEL_ROOT_DIR": "/m/rapid",
    "VELLUMORIX_RAPID_DET_MODEL_PATH": "/m/rapid/det.onnx",
    "VELLUMORIX_RAPID_REC_MODEL_PATH": "/m/rapid/rec.onnx",
    "VELLUMORIX_RAPID_CLS_MODEL_PATH": "/m/rapid/cls.onnx",
    "VELLUMORIX_OCR_DET_MODEL_DIR": "/m/det",
    "VELLUMORIX_OCR_REC_MODEL_DIR": "/m/rec",
}
IMAGE = PageImage(np.dstack([np.full((4, 6), 10, np.uint8), np.full((4, 6), 20, np.uint8), np.full((4, 6), 30, np.uint8)]))


def test_rapid_engine_is_built_from_the_environment_and_called_for_word_boxes(monkeypatch):
    built, calls = {}, []

    class FakeRapidOCR:
        def __init__(self, params):
            built.update(params)

        def __call__(self, image, **options):
            calls.append((image, options))
            return RapidOCROutput()

    enum = lambda *names: types.SimpleNamespace(**{name: name for name in names})
    module = types.SimpleNamespace(RapidOCR=FakeRapidOCR, EngineType=enum("ONNXRUNTIME"), LangDet=enum("CH"),
                                   LangRec=enum("CH"), ModelType=enum("MOBILE"), OCRVersion=enum("PPOCRV5"))
    monkeypatch.setitem(sys.modules, "rapidocr", module)
    recognizer = create_rapid_recognizer(read_settings(ENVIRONMENT))

    assert isinstance(recognizer, RapidRecognizer)
    assert built["Global.model_root_dir"] == "/m/rapid" and built["Global.return_word_box"] is True
    assert [built[f"{stage}.model_path"] for stage in ("Det", "Rec", "Cls")] == ["/m/rapid/det.onnx", "/m/rapid/rec.onnx", "/m/rapid/cls.onnx"]
    assert {built[f"{stage}.engine_type"] for stage in ("Det", "Rec", "Cls")} == {"ONNXRUNTIME"}
    assert recognizer.recognize(IMAGE) == []
    image, options = calls[0]
    assert options == {"return_word_box": True} and tuple(image[0, 0]) == (30, 20, 10)  # BGR


def test_paddle_engine_is_built_from_the_environment_and_asked_for_word_boxes(monkeypatch):
    built, calls = {}, []

    class FakePaddleOCR:
        def __init__(self, **options):
            built.update(options)

        def predict(self, image, **options):
            calls.append((image, options))
            return [_paddle_result()]

    monkeypatch.setitem(sys.modules, "paddleocr", types.SimpleNamespace(PaddleOCR=FakePaddleOCR))
    recognizer = create_paddle_recognizer(read_settings({**ENVIRONMENT, "VELLUMORIX_OCR_PROVIDER": "paddle"}))

    assert isinstance(recognizer, PaddleRecognizer)
    assert (built["text_detection_model_dir"], built["text_recognition_model_dir"]) == ("/m/det", "/m/rec")
    assert built["return_word_box"] is True and built["use_doc_unwarping"] is False
    assert [line.text for line in recognizer.recognize(IMAGE)] == ["Hi there", "中文"]
    image, options = calls[0]
    assert options == {"return_word_box": True} and tuple(image[0, 0]) == (30, 20, 10)
