"""The server over HTTP, in-process: health while loading and after, the OcrResult it answers,
and a clear non-2xx text for every bad request, after which the next request still works."""

import base64
import hashlib
import hmac
import http.client
import io
import json
import logging
import os
import socket
import threading

import numpy as np
import pytest
from PIL import Image

from drawing import LineSpec, draw, png_bytes, solid
from fake_recognizer import FAILING_TEXT, create_recognizer
from ocr_server.engine import ENGINE_LABELS, EngineHost
from ocr_server.http_api import MAX_BODY_BYTES, OcrHttpServer
from ocr_server.lama import LamaEraser
from ocr_server.page import PageReader
from ocr_server.replies import json_reply
from ocr_server.service import PageService, result_reply

# The secret the app would hand the server it starts.
TOKEN = "5f" * 32

# The labels the app shows for each provider, and how it makes them from the health answer.
APP_LABELS = {
    "rapid": ("PP-OCRv5 mobile", "RapidOCR via ONNXRuntime"),
    "paddle": ("PP-OCRv5 server", "PaddleOCR via PaddlePaddle"),
}


def app_labels(health):
    model = health["model"] + (" " + health["modelType"] if health.get("modelType") else "")
    runtime = (health["provider"] + " via " if health.get("provider") else "") + health["runtime"]
    return model, runtime


class Server:
    def __init__(self, provider="rapid"):
        self.host = EngineHost(provider)
        self.http = OcrHttpServer(0, self.host, TOKEN)
        self.port = self.http.server_address[1]
        threading.Thread(target=self.http.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True).start()

    def load(self, create=lambda: PageService(PageReader(create_recognizer(None), LamaEraser("")))):
        self.host.load(create)
        return self

    def request(self, method, path, body=None, headers=None, answer_headers=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
        connection.request(method, path, body=body, headers=headers or {})
        response = connection.getresponse()
        data = response.read()
        connection.close()
        if answer_headers is not None:
            answer_headers.update(response.getheaders())
        return response.status, response.getheader("Content-Type"), data

    def ocr(self, payload, authorization=f"Bearer {TOKEN}"):
        body = payload if isinstance(payload, bytes) else json.dumps(payload).encode()
        headers = {"Content-Type": "application/json"}
        if authorization is not None:
            headers["Authorization"] = authorization
        return self.request("POST", "/ocr", body, headers)

    def close(self):
        self.http.shutdown()
        self.http.server_close()


@pytest.fixture
def server():
    running = Server().load()
    yield running
    running.close()


def drawn_slide():
    spec = LineSpec([("Hello", (200, 30, 30)), ("world", (30, 60, 200))], x=60, baseline=120, size=40)
    rgb, _, drawn = draw(640, 360, solid((250, 250, 250)), [spec])
    return rgb, drawn


def request_for(image_bytes, mode="standard"):
    return {"erasureMode": mode, "file": base64.b64encode(image_bytes).decode(), "fileType": 1, "filename": "slide.png"}


@pytest.mark.parametrize("provider", ["rapid", "paddle"])
def test_health_is_not_2xx_until_the_engine_is_loaded_and_labels_never_change(provider):
    running = Server(provider)
    gate = threading.Event()
    loader = threading.Thread(target=running.load, args=(lambda: (gate.wait(), None)[1] or object(),))
    try:
        loader.start()
        status, kind, body = running.request("GET", "/health")
        loading = json.loads(body)
        assert status == 503 and kind.startswith("application/json") and loading["ocr"] is False
        assert running.ocr(request_for(png_bytes(drawn_slide()[0])))[0] == 503

        gate.set()
        loader.join()
        status, _, body = running.request("GET", "/health")
        ready = json.loads(body)
        assert status == 200 and ready["ocr"] is True and ready["message"]
        assert app_labels(loading) == app_labels(ready) == APP_LABELS[provider]
    finally:
        running.close()


def test_an_engine_that_fails_to_load_reports_why():
    running = Server("paddle")
    try:
        running.load(lambda: (_ for _ in ()).throw(ImportError("No module named 'paddleocr'")))
        status, _, body = running.request("GET", "/health")
        health = json.loads(body)
        assert status == 200 and health["ocr"] is False
        assert health["message"] == "Failed to load PaddleOCR: No module named 'paddleocr'"
        assert app_labels(health) == APP_LABELS["paddle"]
        status, kind, text = running.ocr(request_for(png_bytes(drawn_slide()[0])))
        assert (status, text.decode()) == (503, health["message"])
    finally:
        running.close()


def test_ocr_answers_an_ocr_result(server):
    rgb, drawn = drawn_slide()
    status, kind, body = server.ocr(request_for(png_bytes(rgb, drawn)))
    result = json.loads(body)

    assert status == 200 and kind == "application/json; charset=utf-8"
    assert result["status"] == "ok" and len(result["pages"]) == 1
    page = result["pages"][0]
    assert (page["width"], page["height"]) == (640, 360)
    [line] = page["lines"]
    assert line["content"] == "Hello world" and 0.25 <= line["confidence"] <= 1
    assert set(line["boundingBox"]) == {"x", "y", "width", "height"}
    assert len(line["boundingPolygon"]) == 4 and line["color"].startswith("#") and len(line["color"]) == 7
    assert [run["text"] for run in line["runs"]] == ["Hello ", "world"]
    assert page["erasedBackground"].startswith("data:image/png;base64,")
    erased = Image.open(io.BytesIO(base64.b64decode(page["erasedBackground"].split(",", 1)[1])))
    assert erased.size == (640, 360)


def test_a_jpeg_comes_back_as_a_jpeg_and_a_4k_png_body_passes(server):
    rgb, _ = drawn_slide()
    jpeg = io.BytesIO()
    Image.fromarray(rgb).save(jpeg, format="JPEG", quality=90)
    status, _, body = server.ocr(request_for(jpeg.getvalue(), mode="precise"))
    assert status == 200
    page = json.loads(body)["pages"][0]
    assert page["erasedBackground"].startswith("data:image/jpeg;base64,")
    # No model installed: standard erasure stood in, and the answer says so.
    assert page["erasureFallback"] == "the LaMa model is not installed at (no path)"

    # A 4K slide that does not compress at all: about 33 MB of PNG, 44 MB as base64.
    noise = np.random.default_rng(3).integers(0, 256, (2160, 3840, 4), dtype=np.uint8)
    big = io.BytesIO()
    Image.fromarray(noise, "RGBA").save(big, format="PNG", compress_level=0)
    status, _, body = server.ocr(request_for(big.getvalue()))
    assert status == 200
    assert json.loads(body)["pages"][0]["width"] == 3840


def test_the_answer_is_the_results_json_with_the_picture_sent_from_the_result_itself():
    line = {"content": '"erasedBackground":"" 数据', "boundingBox": {"x": 0.5, "y": 0, "width": 1, "height": 1}}
    page = {"width": 2, "height": 1, "lines": [line], "erasedBackground": "data:image/png;base64,iVBORw0KGgo+/=",
            "erasureFallback": 'LaMa failed: "no" \\ é'}
    result = {"status": "ok", "pages": [page]}
    reply = result_reply(result)
    assert (reply.status, reply.content_type) == (200, "application/json; charset=utf-8")
    assert reply.body == json.dumps(result, ensure_ascii=False, separators=(",", ":")).encode()
    assert reply.length == len(reply.body)
    assert any(part is page["erasedBackground"] for part in reply.parts)  # sent as it is, not copied


def _png(width, height):
    buffer = io.BytesIO()
    Image.new("RGB", (width, height), "white").save(buffer, format="PNG")
    return buffer.getvalue()


def _failing_recognition():
    rgb, _ = drawn_slide()
    failing = {"text": FAILING_TEXT, "polygon": [[0, 0], [10, 0], [10, 10], [0, 10]]}
    return json.dumps(request_for(png_bytes(rgb, extra=[failing]))).encode()


BAD_REQUESTS = {
    "not JSON": (b"{file:", 400, "not valid JSON"),
    "not an object": (b"[1, 2]", 400, "not a JSON object"),
    "no file": (json.dumps({"filename": "a.png", "fileType": 1}).encode(), 400, '"file" is missing'),
    "file not base64": (json.dumps({"file": "iVBOR*w0KGgo"}).encode(), 400, "not valid base64"),
    "not an image": (json.dumps(request_for(b"%PDF-1.7 not a picture")).encode(), 422, "not an image"),
    "truncated image": (json.dumps(request_for(_png(50, 50)[:80])).encode(), 422, "not an image that can be read"),
    "unknown erasure mode": (json.dumps(request_for(_png(20, 20), mode="magic")).encode(), 400, 'Unsupported erasure mode "magic"'),
    "too wide": (json.dumps(request_for(_png(8193, 8))).encode(), 422, "too large (8193 x 8 pixels)"),
    "recognition fails": (_failing_recognition(), 500, "Text recognition failed"),
    "arrays nested 100,000 deep": (b"[" * 100_000 + b"]" * 100_000, 400, "not valid JSON"),
    "a 5,000-digit number": (b'{"file": "iVBORw0KGgo=", "fileType": ' + b"7" * 5000 + b"}", 400, "not valid JSON"),
    "not UTF-8": (b'{"file": "\xff\xfe"}', 400, "not valid JSON"),
    "file of a lone surrogate": (b'{"file": "AAAA\\ud800"}', 400, "not valid base64"),
    "file not a string": (json.dumps({"file": [1, 2]}).encode(), 400, '"file" is missing'),
    "erasure mode an object": (json.dumps(request_for(_png(20, 20), mode={"a": [None]})).encode(), 400,
                               "Unsupported erasure mode"),
}


@pytest.mark.parametrize("case", BAD_REQUESTS, ids=list(BAD_REQUESTS))
def test_a_bad_request_gets_a_clear_one_line_text_and_the_next_request_works(server, case):
    body, expected_status, expected_text = BAD_REQUESTS[case]
    status, kind, text = server.ocr(body)

    assert status == expected_status and kind == "text/plain; charset=utf-8"
    assert expected_text in text.decode() and "\n" not in text.decode()
    rgb, drawn = drawn_slide()
    assert server.ocr(request_for(png_bytes(rgb, drawn)))[0] == 200


class _Broken:
    def answer(self, request):
        raise RecursionError("maximum recursion depth exceeded")


def test_an_unexpected_failure_is_answered_and_the_server_keeps_serving(monkeypatch):
    running = Server().load(_Broken)
    try:
        status, kind, text = running.ocr(request_for(_png(20, 20)))
        assert (status, kind) == (500, "text/plain; charset=utf-8")
        assert text.decode() == "Text recognition failed: maximum recursion depth exceeded"

        import ocr_server.http_api

        monkeypatch.setattr(ocr_server.http_api, "parse_request", lambda body: 1 / 0)
        status, _, text = running.ocr(request_for(_png(20, 20)))
        assert status == 400 and text.decode().startswith("The OCR request could not be read")
        assert running.request("GET", "/health")[0] == 200
    finally:
        running.close()


def _rotated_jpeg():
    exif = Image.Exif()
    exif[0x0112] = 6
    return _file_of(Image.new("RGB", (40, 20), (90, 90, 90)), "JPEG", exif=exif.tobytes())


def _fail(*args, **kwargs):
    raise RuntimeError("a fault of the server's own")


# Steps after the file has been read: a fault there is the server's, not the file's.
SERVER_FAULTS = {
    "converting the colours": (lambda: png_bytes(drawn_slide()[0]), "ocr_server.image_codec._to_rgb"),
    "turning a photo upright": (_rotated_jpeg, "PIL.Image.Image.transpose"),
}


@pytest.mark.parametrize("case", SERVER_FAULTS, ids=list(SERVER_FAULTS))
def test_a_fault_after_the_file_is_read_is_a_failed_recognition_not_a_bad_file(server, monkeypatch, caplog, case):
    make_file, step = SERVER_FAULTS[case]
    data = make_file()
    monkeypatch.setattr(step, _fail)
    with caplog.at_level(logging.ERROR):
        status, _, text = server.ocr(request_for(data))
    assert (status, text.decode()) == (500, "Text recognition failed: a fault of the server's own")
    assert any(record.exc_info for record in caplog.records if "failed" in record.getMessage())


def test_a_body_over_64_mb_is_refused_and_the_next_request_works(server):
    body = b" " * (MAX_BODY_BYTES + 1)
    status, _, text = server.ocr(body)
    assert status == 413 and "too large" in text.decode()
    assert server.ocr(request_for(_png(8192, 8)))[0] == 200


@pytest.mark.parametrize("method, path, status", [("GET", "/ocr", 405), ("GET", "/nothing", 404), ("POST", "/health", 404), ("PUT", "/ocr", 405)])
def test_other_routes_are_refused(server, method, path, status):
    assert server.request(method, path, b"")[0] == status


@pytest.mark.parametrize("too_large", [False, True], ids=["fits", "over 64 MB"])
def test_a_client_that_asks_before_sending_its_body_is_answered_at_once(server, too_large):
    # libcurl asks with "Expect: 100-continue" before a large body and waits a second for an
    # answer; the app posts every image that way.
    import socket

    body = json.dumps(request_for(png_bytes(drawn_slide()[0]))).encode()
    length = MAX_BODY_BYTES + 1 if too_large else len(body)
    with socket.create_connection(("127.0.0.1", server.port), timeout=5) as connection:
        connection.sendall(f"POST /ocr HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                           f"Authorization: Bearer {TOKEN}\r\n"
                           f"Content-Length: {length}\r\nExpect: 100-continue\r\n\r\n".encode())
        first = connection.recv(4096).decode()
        if too_large:
            assert first.startswith("HTTP/1.1 413")
            return
        assert first.startswith("HTTP/1.1 100")
        connection.sendall(body)
        answer = b""
        while chunk := connection.recv(65536):
            answer += chunk
    assert answer.startswith(b"HTTP/1.1 200")


def _file_of(image, file_format, **options):
    buffer = io.BytesIO()
    image.save(buffer, format=file_format, **options)
    return buffer.getvalue()


POSTSCRIPT = b"%%BoundingBox: 0 0 20 20\n/Helvetica findfont 12 scalefont setfont\n{} loop\nshowpage\n"
NOT_PICTURES = {
    "EPS": b"%!PS-Adobe-3.0 EPSF-3.0\n" + POSTSCRIPT,
    "PostScript": b"%!PS-Adobe-3.0\n" + POSTSCRIPT,
    "PDF": b"%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n",
    "SVG": b'<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20"><rect width="20" height="20"/></svg>',
    "TIFF": _file_of(Image.new("RGB", (20, 20), "red"), "TIFF"),
}


@pytest.fixture
def fake_ghostscript(tmp_path, monkeypatch):
    """A `gs` first on PATH that records every run in a file."""
    runs = tmp_path / "gs-runs"
    folder = tmp_path / "bin"
    folder.mkdir()
    script = folder / "gs"
    script.write_text(f'#!/bin/sh\necho "$@" >> "{runs}"\nexit 1\n')
    script.chmod(0o755)
    monkeypatch.setenv("PATH", f"{folder}{os.pathsep}{os.environ.get('PATH', '')}")
    return runs


@pytest.mark.parametrize("kind", NOT_PICTURES, ids=list(NOT_PICTURES))
def test_only_pictures_are_decoded_and_nothing_is_run_for_other_files(server, fake_ghostscript, kind):
    status, _, text = server.ocr(request_for(NOT_PICTURES[kind]))  # sent as "slide.png"
    assert status == 422 and text.decode().startswith("The file is not an image that can be read (")
    assert not fake_ghostscript.exists()


def test_a_gif_is_read_from_its_first_frame(server):
    frames = [Image.new("RGB", (30, 20), colour) for colour in ((200, 0, 0), (0, 0, 200))]
    gif = _file_of(frames[0], "GIF", save_all=True, append_images=frames[1:])
    status, _, body = server.ocr(request_for(gif))
    assert status == 200
    page = json.loads(body)["pages"][0]
    erased = Image.open(io.BytesIO(base64.b64decode(page["erasedBackground"].split(",", 1)[1]))).convert("RGB")
    assert (page["width"], page["height"]) == (30, 20) and erased.getpixel((5, 5)) == (200, 0, 0)


def _proof(nonce):
    return hmac.new(TOKEN.encode(), nonce.encode(), hashlib.sha256).hexdigest()


def test_every_health_answer_proves_the_server_holds_the_apps_token():
    running = Server()
    gate = threading.Event()
    loader = threading.Thread(target=running.load, args=(lambda: (gate.wait(), None)[1] or object(),))
    try:
        loader.start()
        for nonce, expected_status in (("a1" * 16, 503), ("b2" * 16, 200)):
            if expected_status == 200:
                gate.set()
                loader.join()
            headers = {}
            status, _, _ = running.request("GET", "/health", headers={"X-Vellumorix-Nonce": nonce}, answer_headers=headers)
            assert status == expected_status and headers["X-Vellumorix-Proof"] == _proof(nonce)
        # Without a nonce there is nothing to prove.
        headers = {}
        assert running.request("GET", "/health", answer_headers=headers)[0] == 200
        assert "X-Vellumorix-Proof" not in headers
    finally:
        running.close()


class RecordingService:
    def __init__(self):
        self.requests = []

    def answer(self, request):
        self.requests.append(request)
        return json_reply(200, {"status": "ok", "pages": []})


@pytest.mark.parametrize("authorization", [None, "Bearer " + "00" * 32, "Bearer " + TOKEN[:-1], TOKEN, "bearer " + TOKEN],
                         ids=["none", "another token", "a shortened token", "no scheme", "lower-case scheme"])
def test_ocr_without_the_apps_token_is_refused_and_never_reaches_the_recogniser(authorization):
    service = RecordingService()
    running = Server().load(lambda: service)
    try:
        status, kind, text = running.ocr(request_for(png_bytes(drawn_slide()[0])), authorization=authorization)
        assert status == 403 and kind == "text/plain; charset=utf-8"
        assert "credential" in text.decode() and "\n" not in text.decode()
        assert service.requests == []
        assert running.ocr(request_for(png_bytes(drawn_slide()[0])))[0] == 200
        assert len(service.requests) == 1
    finally:
        running.close()


@pytest.mark.parametrize("expect_continue", [False, True], ids=["body announced", "body asked for"])
def test_a_request_without_the_token_is_refused_before_its_body_is_read(server, expect_continue):
    # The head announces a megabyte that never comes: only an answer that does not wait for it arrives.
    with socket.create_connection(("127.0.0.1", server.port), timeout=10) as connection:
        connection.sendall(b"POST /ocr HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                           b"Content-Length: 1048576\r\n" + (b"Expect: 100-continue\r\n" if expect_continue else b"")
                           + b"\r\n")
        assert connection.recv(4096).startswith(b"HTTP/1.1 403")
