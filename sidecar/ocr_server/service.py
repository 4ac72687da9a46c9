"""The loaded engine: the chosen recogniser with the page reader around it. Importing this
module pulls in the imaging libraries, so the server imports it only on its loading thread."""

from __future__ import annotations

import importlib.util
import logging
import time
from pathlib import Path
from typing import Any

from .image_codec import ImageError, decode_image
from .lama import LamaEraser
from .ocr_request import OcrRequest
from .page import PageReader
from .recognition import Recognizer
from .replies import JSON_TYPE, Reply, json_body, text_reply
from .settings import TEST_RECOGNIZER_VARIABLE, Settings

log = logging.getLogger("ocr_server.service")


class PageService:
    def __init__(self, reader: PageReader) -> None:
        self._reader = reader

    def answer(self, request: OcrRequest) -> Reply:
        try:
            image = decode_image(request.image)
            started = time.monotonic()
            result = self._reader.read(image, request.erasure_mode)
            del image  # the picture, erased and written into the result
            reply = result_reply(result)
        except ImageError as error:
            return text_reply(422, str(error))
        except MemoryError:
            log.exception("Out of memory recognising %s", request.filename or "an image")
            return text_reply(500, "Not enough memory to recognise this image")
        except Exception as error:
            log.exception("Recognising %s failed", request.filename or "an image")
            return text_reply(500, f"Text recognition failed: {error}")
        page = result["pages"][0]
        log.info("Recognised %s (%d x %d): %d lines, %s erasure, %.2f s", request.filename or "an image",
                 page["width"], page["height"], len(page["lines"]), request.erasure_mode, time.monotonic() - started)
        return reply


def result_reply(result: dict[str, Any]) -> Reply:
    """The answer to a recognition: the result's JSON, with the erased picture's data URL (its
    bulk, tens of megabytes for the largest pictures) written from the result's own text rather
    than copied into the body. A data URL is written in JSON as it is, and the text
    `"erasedBackground":""` can only be that member: quotes inside JSON strings are escaped."""
    page = result["pages"][0]
    body = json_body({**result, "pages": [{**page, "erasedBackground": ""}]})
    cut = body.index(b'"erasedBackground":""') + len(b'"erasedBackground":"')
    return Reply(200, (body[:cut], page["erasedBackground"], body[cut:]), JSON_TYPE)


def create_recognizer(settings: Settings) -> Recognizer:
    if settings.test_recognizer:
        return _test_recognizer(settings)
    if settings.provider == "paddle":
        from .paddle_adapter import create_paddle_recognizer

        return create_paddle_recognizer(settings)
    from .rapid_adapter import create_rapid_recognizer

    return create_rapid_recognizer(settings)


def _test_recognizer(settings: Settings) -> Recognizer:
    path = Path(settings.test_recognizer)
    log.warning("%s is set: using the test recogniser %s", TEST_RECOGNIZER_VARIABLE, path)
    spec = importlib.util.spec_from_file_location("ocr_test_recognizer", path)
    if spec is None or spec.loader is None:
        raise RuntimeError(f"No test recogniser at {path}")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module.create_recognizer(settings)


def create_service(settings: Settings) -> PageService:
    return PageService(PageReader(create_recognizer(settings), LamaEraser(settings.lama_model_path)))
