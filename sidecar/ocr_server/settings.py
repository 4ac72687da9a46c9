"""The server's settings, read once from the environment the desktop engine launches it with."""

from __future__ import annotations

import os
from dataclasses import dataclass
from typing import Mapping

DEFAULT_PORT = 18930

# Read only by tests: the path of a Python file whose `create_recognizer(settings)` replaces the
# real recognition engine. The desktop engine never sets it.
TEST_RECOGNIZER_VARIABLE = "VELLUMORIX_OCR_TEST_RECOGNIZER"
# The secret of the app that started the server: health answers prove the server holds it, and
# /ocr requests must carry it.
TOKEN_VARIABLE = "VELLUMORIX_OCR_TOKEN"


class SettingsError(ValueError):
    pass


@dataclass(frozen=True)
class Settings:
    port: int
    provider: str  # "rapid" or "paddle"
    det_model_dir: str
    rec_model_dir: str
    rapid_model_root_dir: str
    rapid_det_model_path: str
    rapid_rec_model_path: str
    rapid_cls_model_path: str
    lama_model_path: str
    test_recognizer: str = ""
    token: str = ""


def normalize_provider(value: str) -> str:
    """Anything but PaddleOCR means the default RapidOCR engine, as the desktop engine reads it."""
    return "paddle" if value.strip().lower() in ("paddle", "paddleocr") else "rapid"


def _port(text: str | None) -> int:
    if text is None or text.strip() == "":
        return DEFAULT_PORT
    try:
        port = int(text.strip())
    except ValueError:
        raise SettingsError(f"VELLUMORIX_OCR_PORT is not a port number: {text!r}") from None
    if not 0 <= port <= 65535:
        raise SettingsError(f"VELLUMORIX_OCR_PORT is out of range: {port}")
    return port


def read_settings(environ: Mapping[str, str] = os.environ) -> Settings:
    get = environ.get
    return Settings(
        port=_port(get("VELLUMORIX_OCR_PORT")),
        provider=normalize_provider(get("VELLUMORIX_OCR_PROVIDER", "")),
        det_model_dir=get("VELLUMORIX_OCR_DET_MODEL_DIR", ""),
        rec_model_dir=get("VELLUMORIX_OCR_REC_MODEL_DIR", ""),
        rapid_model_root_dir=get("VELLUMORIX_RAPID_MODEL_ROOT_DIR", ""),
        rapid_det_model_path=get("VELLUMORIX_RAPID_DET_MODEL_PATH", ""),
        rapid_rec_model_path=get("VELLUMORIX_RAPID_REC_MODEL_PATH", ""),
        rapid_cls_model_path=get("VELLUMORIX_RAPID_CLS_MODEL_PATH", ""),
        lama_model_path=get("VELLUMORIX_LAMA_MODEL_PATH", ""),
        test_recognizer=get(TEST_RECOGNIZER_VARIABLE, ""),
        token=get(TOKEN_VARIABLE, ""),
    )
