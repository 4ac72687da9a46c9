"""The body of POST /ocr: {"file": base64 of the image file, "filename", "fileType", "erasureMode"}."""

from __future__ import annotations

import base64
import binascii
import json
from dataclasses import dataclass

from .replies import Reply, text_reply

ERASURE_MODES = ("standard", "precise")


@dataclass(frozen=True)
class OcrRequest:
    image: bytes
    filename: str
    erasure_mode: str


def parse_request(body: bytes) -> OcrRequest | Reply:
    """The request, or the 400 answer that says what is wrong with it."""
    try:
        value = json.loads(body.decode("utf-8"))
    except (ValueError, RecursionError):
        # Also a number of thousands of digits (ValueError) and arrays nested thousands deep.
        return text_reply(400, "The OCR request is not valid JSON")
    if not isinstance(value, dict):
        return text_reply(400, "The OCR request is not a JSON object")

    file = value.get("file")
    if not isinstance(file, str) or not file.strip():
        return text_reply(400, 'The OCR request has no image: "file" is missing or empty')
    if file.startswith("data:") and "," in file:
        file = file.split(",", 1)[1]
    try:
        image = base64.b64decode("".join(file.split()), validate=True)
    except (binascii.Error, ValueError):
        return text_reply(400, 'The OCR request\'s "file" is not valid base64')
    if not image:
        return text_reply(400, 'The OCR request has no image: "file" is empty')

    mode = value.get("erasureMode")
    mode = "standard" if mode is None else mode
    if mode not in ERASURE_MODES:
        shown = json.dumps(mode, ensure_ascii=False)[:60]
        return text_reply(400, f'Unsupported erasure mode {shown}: use "standard" or "precise"')

    filename = value.get("filename")
    return OcrRequest(image, filename if isinstance(filename, str) else "", mode)
