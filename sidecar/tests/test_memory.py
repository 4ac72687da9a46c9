"""A small file must not cost gigabytes: an 8192 x 8192 slide (the largest accepted, a PNG of a
few hundred kilobytes) is decoded and recognised in a fresh process, whose peak resident size
may rise by less than four RGB copies of the picture."""

import json
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest
from PIL import Image, ImageDraw, PngImagePlugin

from drawing import font
from fake_recognizer import LINES_CHUNK

SIDE = 8192
LIMIT_MB = 805
HERE = Path(__file__).resolve().parent

MEASURE = """
import resource, sys
sys.path[:0] = [sys.argv[2], sys.argv[3]]
from fake_recognizer import FakeRecognizer
from ocr_server.lama import LamaEraser
from ocr_server.ocr_request import OcrRequest
from ocr_server.page import PageReader
from ocr_server.service import PageService
data = open(sys.argv[1], "rb").read()
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
reply = PageService(PageReader(FakeRecognizer(), LamaEraser(""))).answer(OcrRequest(data, "big.png", "standard"))
after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(reply.status, (after - before) // 1024, reply.body[:200].decode("utf-8", "replace"))
"""


def _slide(depth: int, path: Path) -> Path:
    grey = Image.new("L", (SIDE, SIDE), 240)
    canvas = ImageDraw.Draw(grey)
    lines = []
    for index, text in enumerate(["Quarterly results", "Revenue grew strongly", "Margins are up"]):
        face = font("sans", 160)
        origin = (600, 1200 + 900 * index)
        canvas.text(origin, text, fill=30, font=face, anchor="ls")
        left, top, right, bottom = canvas.textbbox(origin, text, font=face, anchor="ls")
        lines.append({"text": text, "polygon": [[left, top], [right, top], [right, bottom], [left, bottom]]})
    info = PngImagePlugin.PngInfo()
    info.add_text(LINES_CHUNK, json.dumps(lines))
    image = grey.convert("RGB") if depth == 8 else Image.fromarray(np.asarray(grey).astype(np.uint16) * 257)
    image.save(path, format="PNG", pnginfo=info)
    return path


@pytest.mark.parametrize("depth", [8, 16], ids=["8-bit RGB", "16-bit grey"])
def test_the_largest_slide_is_recognised_in_bounded_memory(tmp_path, depth):
    picture = _slide(depth, tmp_path / "big.png")
    assert picture.stat().st_size < 1_000_000
    measured = subprocess.run([sys.executable, "-c", MEASURE, str(picture), str(HERE.parent), str(HERE)],
                              capture_output=True, text=True, timeout=600)
    assert measured.returncode == 0, measured.stderr
    status, rise_mb, start = measured.stdout.split(" ", 2)
    assert status == "200", start
    assert '"lines":[{"content":"Quarterly results"' in start
    assert int(rise_mb) < LIMIT_MB, f"peak resident size rose by {rise_mb} MB"
