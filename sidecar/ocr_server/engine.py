"""The recognition engine's life in the server: loading in the background while the server
already answers, then serving one recognition at a time. Health reports its state with the same
labels in every state, so the app's model and runtime labels never change between probes."""

from __future__ import annotations

import logging
import threading
import time
from typing import Callable, Protocol

from .ocr_request import OcrRequest
from .replies import Reply, json_reply, text_reply

log = logging.getLogger("ocr_server.engine")

# What the app makes its labels from: "PP-OCRv5 mobile" / "RapidOCR via ONNXRuntime" and
# "PP-OCRv5 server" / "PaddleOCR via PaddlePaddle".
ENGINE_LABELS = {
    "rapid": {"model": "PP-OCRv5", "modelType": "mobile", "provider": "RapidOCR", "runtime": "ONNXRuntime"},
    "paddle": {"model": "PP-OCRv5", "modelType": "server", "provider": "PaddleOCR", "runtime": "PaddlePaddle"},
}

READY_MESSAGE = "Local OCR engine is ready"


class Service(Protocol):
    def answer(self, request: OcrRequest) -> Reply: ...


class EngineHost:
    def __init__(self, provider: str) -> None:
        self._labels = ENGINE_LABELS[provider]
        self._name = self._labels["provider"]
        self._service: Service | None = None
        self._failure: str | None = None
        self._state_lock = threading.Lock()
        self._work_lock = threading.Lock()

    def load(self, create: Callable[[], Service]) -> None:
        """Builds the engine; meant to run on its own thread while the server answers."""
        started = time.monotonic()
        log.info("Loading %s", self._name)
        try:
            service = create()
        except BaseException as error:  # a broken install must not end the server
            message = f"Failed to load {self._name}: {error}"
            log.exception(message)
            with self._state_lock:
                self._failure = " ".join(message.split())
            return
        with self._state_lock:
            self._service = service
        log.info("%s is ready (loaded in %.1f s)", self._name, time.monotonic() - started)

    def health(self) -> Reply:
        """503 while loading, so the app keeps waiting; 200 once loaded, or once loading failed
        (with ocr false and the reason as the status line the app shows)."""
        with self._state_lock:
            service, failure = self._service, self._failure
        if service is not None:
            return json_reply(200, {"ocr": True, "message": READY_MESSAGE, **self._labels})
        if failure is not None:
            return json_reply(200, {"ocr": False, "message": failure, **self._labels})
        return json_reply(503, {"ocr": False, "message": f"Loading {self._name}...", **self._labels})

    def recognize(self, request: OcrRequest) -> Reply:
        with self._state_lock:
            service, failure = self._service, self._failure
        if service is None:
            return text_reply(503, failure or f"{self._name} is still loading; try again in a moment")
        with self._work_lock:
            return service.answer(request)
