"""server.py run as its own process, the way the desktop app starts it: the interpreter with the
script's path as its only argument, the sidecar folder as working folder, an empty standard input,
the app's fourteen variables and its secret token on top of the inherited environment and a free
loopback port."""

import hashlib
import hmac
import json
import os
import socket
import subprocess
import sys
import time
import urllib.error
import urllib.request
from pathlib import Path

SIDECAR = Path(__file__).resolve().parent.parent
FAKE = Path(__file__).resolve().parent / "fake_recognizer.py"
TOKEN = "c3" * 32


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def app_environment(port, provider, data):
    models = data / "models" / "ocr"
    rapid = models / "rapid-ppocrv5-mobile"
    return {
        **os.environ,
        "VELLUMORIX_OCR_PORT": str(port),
        "VELLUMORIX_OCR_PROVIDER": provider,
        "VELLUMORIX_OCR_MODEL_TYPE": "server" if provider == "paddle" else "mobile",
        "VELLUMORIX_OCR_DET_MODEL_DIR": str(models / "PP-OCRv5_server_det"),
        "VELLUMORIX_OCR_REC_MODEL_DIR": str(models / "PP-OCRv5_server_rec"),
        "VELLUMORIX_RAPID_MODEL_ROOT_DIR": str(rapid),
        "VELLUMORIX_RAPID_DET_MODEL_PATH": str(rapid / "ch_PP-OCRv5_det_mobile.onnx"),
        "VELLUMORIX_RAPID_REC_MODEL_PATH": str(rapid / "ch_PP-OCRv5_rec_mobile.onnx"),
        "VELLUMORIX_RAPID_CLS_MODEL_PATH": str(rapid / "ch_PP-LCNet_x0_25_textline_ori_cls_mobile.onnx"),
        "VELLUMORIX_VENV_PYTHON": sys.executable,
        "OC_DISABLE_DOT_ACCESS_WARNING": "1",
        "VELLUMORIX_LAMA_MODEL_PATH": str(data / "models" / "big-lama.pt"),
        "PADDLE_PDX_CACHE_HOME": str(data / "paddlex-cache"),
        "HF_HOME": str(data / "hf-cache"),
        "VELLUMORIX_OCR_TOKEN": TOKEN,
    }


class Launched:
    def __init__(self, tmp_path, provider="rapid", without=(), **extra):
        self.port = free_port()
        environment = {**app_environment(self.port, provider, tmp_path), **extra}
        for name in ("PYTHONPATH", *without):
            environment.pop(name, None)
        self.process = subprocess.Popen(
            [sys.executable, str(SIDECAR / "server.py")], cwd=SIDECAR, env=environment,
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
        )

    def get(self, path, headers=None):
        request = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", headers=headers or {})
        try:
            with urllib.request.urlopen(request, timeout=5) as response:
                self.last_headers = response.headers
                return response.status, response.read()
        except urllib.error.HTTPError as error:
            self.last_headers = error.headers
            return error.code, error.read()

    def post(self, path, payload, timeout=60):
        request = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=json.dumps(payload).encode(),
                                         headers={"Content-Type": "application/json", "Authorization": f"Bearer {TOKEN}"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as response:
                return response.status, response.read()
        except urllib.error.HTTPError as error:
            return error.code, error.read()

    def wait_healthy(self, limit=30.0):
        """Probes as the app does, every few hundred milliseconds; every answer seen."""
        seen = []
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            assert self.process.poll() is None, self.output()
            try:
                nonce = os.urandom(16).hex()
                status, body = self.get("/health", {"X-Vellumorix-Nonce": nonce})
                assert self.last_headers["X-Vellumorix-Proof"] == hmac.new(TOKEN.encode(), nonce.encode(), hashlib.sha256).hexdigest()
                seen.append((status, json.loads(body)))
                if 200 <= status < 300:
                    return seen
            except (urllib.error.URLError, ConnectionError):
                pass
            time.sleep(0.2)
        raise AssertionError(f"not healthy in {limit} s: {self.output()}")

    def output(self):
        if self.process.poll() is None:
            self.process.terminate()
        stdout, stderr = self.process.communicate(timeout=10)
        return stdout.decode("utf-8") + stderr.decode("utf-8")  # the app reads both as UTF-8 lines
