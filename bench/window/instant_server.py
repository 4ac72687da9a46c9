"""An OCR server that answers at once, for the window benchmark. It keeps sidecar/server.py's
contract as the app uses it (127.0.0.1 at VELLUMORIX_OCR_PORT, GET /health with the RapidOCR
labels and the proof of VELLUMORIX_OCR_TOKEN for the probe's nonce, POST /ocr with {file,
filename, fileType, erasureMode} answered by the OcrResult JSON, one request per connection) and does no work of an engine: /ocr answers with the lines the
picture carries in its "vellumorix-test-lines" PNG text chunk (make_slides.py writes them), each
with its box, polygon and a colour, and the uploaded picture itself as the erased background, its
base64 passed through untouched. A picture without the chunk (a PDF page) has no lines.

The fake venv interpreter runs it in place of server.py when its control file says
{"server_script": "<this file>"}. It logs the time it spent on each request, so that the
benchmark can tell it from the app's."""

from __future__ import annotations

import base64
import binascii
import hashlib
import hmac
import json
import os
import struct
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HEALTH = {
    "ocr": True,
    "message": "Local OCR engine is ready",
    "model": "PP-OCRv5",
    "modelType": "mobile",
    "provider": "RapidOCR",
    "runtime": "ONNXRuntime",
}
TOKEN = os.environ.get("VELLUMORIX_OCR_TOKEN", "").encode()
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
LINES_CHUNK = b"vellumorix-test-lines"
# The chunks before the pixels (header and text) lie within this much of the file's start.
HEAD_BASE64 = 64 * 1024
# Dark text colours, one per line in turn, so the slides carry more than one style.
COLOURS = ("#1F2937", "#111827", "#1D4ED8", "#B91C1C")


def png_facts(head: bytes) -> tuple[int, int, list[dict]] | None:
    """Width, height and the text chunk's lines, from the chunks before the pixels."""
    if not head.startswith(PNG_SIGNATURE):
        return None
    width = height = 0
    lines: list[dict] = []
    at = len(PNG_SIGNATURE)
    while at + 8 <= len(head):
        length, kind = struct.unpack(">I4s", head[at: at + 8])
        body = head[at + 8: at + 8 + length]
        if kind == b"IHDR":
            width, height = struct.unpack(">II", body[:8])
        elif kind == b"tEXt" and body.startswith(LINES_CHUNK + b"\0"):
            lines = json.loads(body[len(LINES_CHUNK) + 1:].decode("latin-1"))
        elif kind in (b"IDAT", b"IEND"):
            break
        at += 12 + length
    return width, height, lines


def line_json(item: dict, index: int) -> dict:
    xs = [point[0] for point in item["polygon"]]
    ys = [point[1] for point in item["polygon"]]
    return {
        "content": item["text"],
        "confidence": float(item.get("confidence", 0.95)),
        "boundingBox": {"x": min(xs), "y": min(ys), "width": max(xs) - min(xs), "height": max(ys) - min(ys)},
        "boundingPolygon": [{"x": x, "y": y} for x, y in item["polygon"]],
        "color": COLOURS[index % len(COLOURS)],
    }


def picture_base64(body: memoryview) -> memoryview:
    """The "file" member's base64 text, as a view of the body. Base64 needs no escape in JSON, so a
    member written as "file":"..." is taken as it stands, bytes throughout (a tenth of the time of
    parsing the 2 MB body and writing it back as text)."""
    marker = b'"file":"'
    raw = body.obj  # the buffer the view starts at (Body.read's): its find takes bounds
    start = raw.find(marker, 0, len(body)) + len(marker)
    end = raw.find(b'"', start, len(body))
    if start >= len(marker) and end > 0:
        file = body[start:end]
    else:
        file = memoryview(json.loads(bytes(body))["file"].encode("ascii"))
    if file[:5] == b"data:":
        file = file[bytes(file[:256]).index(b",") + 1:]
    return file


def answer(body: memoryview) -> tuple[int, list, str]:
    """Status, body (in parts, written one after another) and content type of the answer to an
    /ocr request's body."""
    try:
        file = picture_base64(body)
        head = base64.b64decode(file[: HEAD_BASE64 - HEAD_BASE64 % 4])
    except (ValueError, KeyError, TypeError, UnicodeDecodeError, binascii.Error):
        return 400, [b"The OCR request is not a JSON object with the base64 of a picture"], "text/plain; charset=utf-8"
    facts = png_facts(head)
    if facts is None:
        return 422, [b"The instant engine reads PNG pictures only"], "text/plain; charset=utf-8"
    width, height, lines = facts
    page = {"width": width, "height": height, "lines": [line_json(item, index) for index, item in enumerate(lines)]}
    # The picture's base64 goes out as it came, never copied: a new 2 MB buffer for each answer
    # costs the benchmark more than the app's own work on it.
    front = json.dumps({"status": "ok", "pages": [page]}, ensure_ascii=False, separators=(",", ":"))[:-3]
    parts = [front.encode() + b',"erasedBackground":"data:image/png;base64,', file, b'"}]}']
    return 200, parts, "application/json; charset=utf-8"


class Body:
    """One request body at a time, read into a buffer kept from one request to the next."""

    def __init__(self) -> None:
        self.lock = threading.Lock()
        self.buffer = bytearray()

    def read(self, stream, length: int) -> memoryview:
        if len(self.buffer) < length:
            self.buffer = bytearray(length)
        view = memoryview(self.buffer)[:length]
        done = 0
        while done < length:
            count = stream.readinto(view[done:])
            if not count:
                break
            done += count
        return view[:done]


BODY = Body()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # answers "Expect: 100-continue" at once

    def do_GET(self) -> None:
        if self.path == "/health":
            # The app trusts only a server that proves it holds the token it was started with.
            nonce = self.headers.get("X-Vellumorix-Nonce", "").encode()
            proof = hmac.new(TOKEN, nonce, hashlib.sha256).hexdigest()
            self.send(200, [json.dumps(HEALTH).encode()], "application/json; charset=utf-8", proof)
        else:
            self.send(404, [b"Not found"], "text/plain; charset=utf-8")

    def do_POST(self) -> None:
        started = time.perf_counter()
        with BODY.lock:
            body = BODY.read(self.rfile, int(self.headers.get("Content-Length", "0")))
            if self.path != "/ocr":
                self.send(404, [b"Not found"], "text/plain; charset=utf-8")
                return
            self.send(*answer(body))
        print(f"INFO instant: /ocr answered in {(time.perf_counter() - started) * 1e3:.1f} ms", flush=True)

    def send(self, status: int, parts: list, content_type: str, proof: str | None = None) -> None:
        self.close_connection = True
        self.send_response(status)
        if proof is not None:
            self.send_header("X-Vellumorix-Proof", proof)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(sum(len(part) for part in parts)))
        self.send_header("Connection", "close")
        self.end_headers()
        for part in parts:
            self.wfile.write(part)

    def log_message(self, format: str, *args: object) -> None:
        pass


def main() -> int:
    port = int(os.environ.get("VELLUMORIX_OCR_PORT") or 18930)
    server = ThreadingHTTPServer(("127.0.0.1", port), Handler)
    server.daemon_threads = True
    print(f"INFO instant: listening on http://127.0.0.1:{port}", flush=True)
    server.serve_forever(poll_interval=0.5)
    return 0


if __name__ == "__main__":
    sys.exit(main())
