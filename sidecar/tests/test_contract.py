"""server.py started the way the desktop app starts it: the interpreter with the script's path
as its only argument, the sidecar folder as working folder, an empty standard input, the app's
fourteen variables and its secret token on top of the inherited environment and a free loopback
port."""

import base64
import json
import socket

import pytest

from drawing import LineSpec, draw, png_bytes, solid
from launched_server import FAKE, Launched


@pytest.fixture
def launch(tmp_path):
    started = []

    def start(**kwargs):
        started.append(Launched(tmp_path, **kwargs))
        return started[-1]

    yield start
    for server in started:
        if server.process.poll() is None:
            server.process.terminate()
            server.process.wait(timeout=10)


def test_the_app_launch_answers_health_then_ocr(launch):
    server = launch(VELLUMORIX_OCR_TEST_RECOGNIZER=str(FAKE), VELLUMORIX_FAKE_OCR_LOAD_SECONDS="1")
    seen = server.wait_healthy()

    assert seen[0][0] == 503 and seen[-1][0] == 200 and seen[-1][1]["ocr"] is True
    assert {(health["model"], health["modelType"], health["provider"], health["runtime"]) for _, health in seen} == {
        ("PP-OCRv5", "mobile", "RapidOCR", "ONNXRuntime")
    }
    rgb, _, drawn = draw(800, 450, solid((255, 255, 255)), [LineSpec([("Grüße,", (0, 0, 0)), ("世界", (0, 0, 0))], 40, 100, 36, face="cjk")])
    status, body = server.post("/ocr", {"erasureMode": "standard", "file": base64.b64encode(png_bytes(rgb, drawn)).decode(),
                                        "fileType": 1, "filename": "scan 01.png"})
    result = json.loads(body)
    assert status == 200 and result["status"] == "ok"
    assert [line["content"] for line in result["pages"][0]["lines"]] == ["Grüße, 世界"]
    assert "Recognised scan 01.png" in server.output()


def test_without_its_engine_installed_the_server_says_so_in_health(launch):
    server = launch(provider="paddle")
    status, health = server.wait_healthy()[-1]

    assert status == 200 and health["ocr"] is False
    assert health["message"].startswith("Failed to load PaddleOCR: ")
    assert (health["model"], health["modelType"], health["provider"], health["runtime"]) == ("PP-OCRv5", "server", "PaddleOCR", "PaddlePaddle")
    assert server.post("/ocr", {"file": "aGVsbG8="})[0] == 503


def test_without_the_apps_token_the_server_does_not_start(launch):
    server = launch(without=("VELLUMORIX_OCR_TOKEN",))
    assert server.process.wait(timeout=20) == 2
    assert "VELLUMORIX_OCR_TOKEN is not set" in server.output()


def test_a_port_already_in_use_ends_the_server_with_a_message(launch):
    with socket.socket() as taken:
        taken.bind(("127.0.0.1", 0))
        taken.listen()
        server = launch(VELLUMORIX_OCR_PORT=str(taken.getsockname()[1]))
        assert server.process.wait(timeout=20) == 1
    assert "Cannot listen on 127.0.0.1" in server.output()


# A recogniser that records whether the server's environment, and that of a program the server
# starts, still holds the app's secret once the server has read it.
ENVIRONMENT_PROBE = """
import json, os, subprocess, sys
from pathlib import Path

def create_recognizer(settings):
    child = subprocess.run([sys.executable, "-c", "import os; print(os.environ.get('VELLUMORIX_OCR_TOKEN'))"],
                           capture_output=True, text=True, check=True).stdout.strip()
    seen = {"server": os.environ.get("VELLUMORIX_OCR_TOKEN"), "child": child, "token read": bool(settings.token)}
    Path(__file__).with_suffix(".json").write_text(json.dumps(seen))
    return object()
"""


def test_the_apps_token_is_gone_from_the_environment_once_read(launch, tmp_path):
    probe = tmp_path / "probe.py"
    probe.write_text(ENVIRONMENT_PROBE)
    server = launch(VELLUMORIX_OCR_TEST_RECOGNIZER=str(probe))
    assert server.wait_healthy()[-1][1]["ocr"] is True
    assert json.loads(probe.with_suffix(".json").read_text()) == {"server": None, "child": "None", "token read": True}
