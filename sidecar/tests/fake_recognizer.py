"""A recognition engine for tests: it returns the lines that the test that drew the image wrote
into the PNG's "vellumorix-test-lines" text chunk, as JSON:

    [{"text": "Hello world", "confidence": 0.98,
      "polygon": [[x, y], [x, y], [x, y], [x, y]],
      "tokens": [{"text": "Hello", "polygon": [...]}, ...]}]        ("tokens" optional)

An image without the chunk has no text. A line whose text is "!fail!" makes recognition raise.

The server loads it when VELLUMORIX_OCR_TEST_RECOGNIZER names this file. Two more variables,
read here only, shape its start: VELLUMORIX_FAKE_OCR_LOAD_SECONDS delays it, and
VELLUMORIX_FAKE_OCR_LOAD_ERROR makes it fail with that text."""

from __future__ import annotations

import json
import os
import time

from ocr_server.recognition import PageImage, RecognizedLine, Token, polygon_of

LINES_CHUNK = "vellumorix-test-lines"
FAILING_TEXT = "!fail!"


class FakeRecognizer:
    def recognize(self, image: PageImage) -> list[RecognizedLine]:
        lines = []
        for item in json.loads(image.text_chunks.get(LINES_CHUNK, "[]")):
            if item["text"] == FAILING_TEXT:
                raise RuntimeError("the test recogniser was asked to fail")
            tokens = tuple(Token(t["text"], polygon_of(t["polygon"])) for t in item.get("tokens", ()))
            lines.append(RecognizedLine(item["text"], float(item.get("confidence", 0.95)), polygon_of(item["polygon"]), tokens))
        return lines


def create_recognizer(settings) -> FakeRecognizer:
    delay = float(os.environ.get("VELLUMORIX_FAKE_OCR_LOAD_SECONDS", "0") or 0)
    if delay > 0:
        time.sleep(delay)
    error = os.environ.get("VELLUMORIX_FAKE_OCR_LOAD_ERROR", "")
    if error:
        raise RuntimeError(error)
    return FakeRecognizer()
