"""The HTTP side: GET /health and POST /ocr on the loopback address, one thread per connection
so health answers while a recognition runs. Nothing a client sends can end the server: every
problem becomes an answer with a status and a one-line text.

Only the app that started the server may use it. The app hands it a secret token in its
environment; every health answer proves the server holds it (X-Vellumorix-Proof, the hex
HMAC-SHA256 of the probe's X-Vellumorix-Nonce keyed with the token), and /ocr is refused unless
the request carries the token ("Authorization: Bearer <token>")."""

from __future__ import annotations

import hashlib
import hmac
import logging
import os
import socket
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from .engine import EngineHost
from .ocr_request import OcrRequest, parse_request
from .replies import Reply, text_reply

log = logging.getLogger("ocr_server.http")

MAX_BODY_BYTES = 64 * 1024 * 1024
# An oversized body is read and dropped up to this much, so the client gets the answer instead
# of a reset connection; beyond it the connection is closed.
MAX_DRAINED_BYTES = 1024 * 1024 * 1024
READ_CHUNK = 1024 * 1024
WRITE_SLICE = 1024 * 1024


NONCE_HEADER = "X-Vellumorix-Nonce"


def _unauthorized() -> Reply:
    return text_reply(403, "The OCR request lacks the credential of the app that started this server")


def _too_large(length: int) -> Reply:
    return text_reply(413, f"The OCR request is too large ({length / 2**20:.0f} MB; at most 64 MB)")


class OcrHttpServer(ThreadingHTTPServer):
    daemon_threads = True
    # On Windows the reuse flag lets a second server take a port that is in use.
    allow_reuse_address = os.name != "nt"

    def __init__(self, port: int, host: EngineHost, token: str) -> None:
        self.engine = host
        self._token = token.encode("utf-8")
        super().__init__(("127.0.0.1", port), OcrRequestHandler)

    def proof(self, nonce: str) -> str:
        return hmac.new(self._token, nonce.encode("utf-8", "replace"), hashlib.sha256).hexdigest()

    def authorizes(self, authorization: str | None) -> bool:
        if not self._token or authorization is None:
            return False
        return hmac.compare_digest(authorization.encode("utf-8", "replace"), b"Bearer " + self._token)


class OcrRequestHandler(BaseHTTPRequestHandler):
    server: OcrHttpServer
    server_version = "VellumorixOCR/1"
    # HTTP/1.1, so that a client that asks before sending a large body ("Expect: 100-continue",
    # as libcurl does) is answered at once instead of waiting for its own time-out.
    protocol_version = "HTTP/1.1"
    timeout = 120  # seconds of silence before a connection is dropped

    def handle_expect_100(self) -> bool:
        if self._is_ocr_post() and not self._authorized():
            self._send(_unauthorized())  # refused before the body is sent
            return False
        length = self._content_length()
        if length is not None and length > MAX_BODY_BYTES:
            self._send(_too_large(length))  # refused before the body is sent
            return False
        return super().handle_expect_100()

    def do_GET(self) -> None:
        if self.path.split("?", 1)[0] == "/health":
            nonce = self.headers.get(NONCE_HEADER)
            proof = {} if nonce is None else {"x_vellumorix_proof": self.server.proof(nonce)}
            self._send(self.server.engine.health(), **proof)
        elif self.path.split("?", 1)[0] == "/ocr":
            self._send(text_reply(405, "Use POST for /ocr"), allow="POST")
        else:
            self._send(text_reply(404, f"Not found: {self.path}"))

    def do_POST(self) -> None:
        if self.path.split("?", 1)[0] != "/ocr":
            self._send(text_reply(404, f"Not found: {self.path}"))
            return
        if not self._authorized():
            self._send(_unauthorized())  # the body is never read
            return
        length = self._content_length()
        if length is None:
            self._send(text_reply(411, "The OCR request has no valid Content-Length"))
            return
        if length > MAX_BODY_BYTES:
            self._drain(length)
            self._send(_too_large(length))
            return
        body = self.rfile.read(length)
        if len(body) < length:
            return  # the client went away mid-body
        # The last line of defence: whatever fails, the client gets a status and a line of text.
        request = self._parse(body)
        del body  # up to 64 MB that recognition has no use for
        reply = request if isinstance(request, Reply) else self._recognize(request)
        if reply.status >= 400:
            log.warning("POST /ocr answered %d: %s", reply.status, reply.body.decode("utf-8", "replace"))
        self._send(reply)

    @staticmethod
    def _parse(body: bytes) -> OcrRequest | Reply:
        try:
            return parse_request(body)
        except Exception as error:
            log.exception("Reading an OCR request failed")
            return text_reply(400, f"The OCR request could not be read: {error}")

    def _recognize(self, request: OcrRequest) -> Reply:
        try:
            return self.server.engine.recognize(request)
        except Exception as error:
            log.exception("Recognition failed unexpectedly")
            return text_reply(500, f"Text recognition failed: {error}")

    def do_PUT(self) -> None:
        self._send(text_reply(405, "Only GET /health and POST /ocr are served"))

    do_DELETE = do_PATCH = do_PUT

    def _is_ocr_post(self) -> bool:
        return self.command == "POST" and self.path.split("?", 1)[0] == "/ocr"

    def _authorized(self) -> bool:
        return self.server.authorizes(self.headers.get("Authorization"))

    def _content_length(self) -> int | None:
        try:
            length = int(self.headers.get("Content-Length", ""))
        except ValueError:
            return None
        return length if length >= 0 else None

    def _drain(self, length: int) -> None:
        if length > MAX_DRAINED_BYTES:
            return
        remaining = length
        while remaining > 0:
            chunk = self.rfile.read(min(READ_CHUNK, remaining))
            if not chunk:
                break
            remaining -= len(chunk)

    def _send(self, reply: Reply, **headers: str) -> None:
        # One request per connection: the app opens a new one for every request, and a body
        # left unread after an early answer must not be taken for the next request.
        self.close_connection = True
        try:
            self.send_response(reply.status)
            self.send_header("Content-Type", reply.content_type)
            self.send_header("Content-Length", str(reply.length))
            self.send_header("Connection", "close")
            for name, value in headers.items():
                self.send_header(name.replace("_", "-").title(), value)
            self.end_headers()
            for part in reply.parts:
                if isinstance(part, bytes):
                    self.wfile.write(part)
                    continue
                for start in range(0, len(part), WRITE_SLICE):
                    self.wfile.write(part[start : start + WRITE_SLICE].encode("ascii"))
        except (ConnectionError, socket.timeout):
            pass  # the client stopped waiting

    def log_message(self, format: str, *args: object) -> None:
        # Health is probed every few seconds for as long as the app runs: not worth a line.
        pass

    def log_error(self, format: str, *args: object) -> None:
        log.warning("HTTP: " + format, *args)
