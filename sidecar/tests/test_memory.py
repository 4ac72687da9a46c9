"""A small file must not cost gigabytes: the server, started as the app starts it, answers one
request for an 8192 x 8192 slide (the largest accepted, a PNG of a few megabytes) while its peak
resident size rises by less than four RGB copies of the picture, from the request's arrival to
the last byte of its answer: decoding, recognition (by the test recogniser, which copies
nothing), the analysis of every line, erasure and the answer written."""

import base64
import io
import json
from pathlib import Path

import numpy as np
import pytest
from PIL import Image, ImageDraw, PngImagePlugin

from drawing import font
from fake_recognizer import LINES_CHUNK
from launched_server import FAKE, Launched

SIDE = 8192
LIMIT_MB = 805
SENTENCE = "revenue grew in every region this quarter while costs stayed flat and margins improved"


def _gradient(grey: bool) -> Image.Image:
    """Left to right with a slight tilt downward, as drawing.gradient paints it, a band of rows
    at a time."""
    start, end = ([235], [150]) if grey else ([250, 240, 220], [120, 140, 200])
    start, end = np.array(start, np.float32), np.array(end, np.float32)
    xs = np.linspace(0, 1, SIDE, dtype=np.float32)[None, :, None]
    ys = np.linspace(0, 1, SIDE, dtype=np.float32)[:, None, None]
    pixels = np.empty((SIDE, SIDE, len(start)), np.uint8)
    for top in range(0, SIDE, 512):
        t = np.clip(0.85 * xs + 0.15 * ys[top : top + 512], 0, 1)
        pixels[top : top + 512] = np.rint(start * (1 - t) + end * t)
    return Image.fromarray(pixels[:, :, 0] if grey else pixels)


def _slide(lines: int, depth: int) -> bytes:
    """A gradient slide with lines of text across it, first words in a second colour, each line
    with its word boxes for the test recogniser."""
    grey = depth == 16
    image = _gradient(grey)
    canvas = ImageDraw.Draw(image)
    face = font("sans", 84)
    found = []
    for index in range(lines):
        words = f"Line {index + 1}: {SENTENCE}".split()
        x, baseline = 300.0, 160 + 126 * index
        tokens = []
        for number, word in enumerate(words):
            colour = (190, 40, 40) if number < 2 else (20, 20, 30)
            canvas.text((x, baseline), word, fill=colour[0] if grey else colour, font=face, anchor="ls")
            left, top, right, bottom = canvas.textbbox((x, baseline), word, font=face, anchor="ls")
            tokens.append({"text": word, "polygon": [[left, top], [right, top], [right, bottom], [left, bottom]]})
            x += face.getlength(word + " ")
        corners = np.array([token["polygon"] for token in tokens]).reshape(-1, 2)
        (left, top), (right, bottom) = corners.min(axis=0).tolist(), corners.max(axis=0).tolist()
        found.append({"text": " ".join(words), "polygon": [[left, top], [right, top], [right, bottom], [left, bottom]],
                      "tokens": tokens})
    if grey:
        image = Image.fromarray(np.asarray(image).astype(np.uint16) * 257)
    info = PngImagePlugin.PngInfo()
    if found:
        info.add_text(LINES_CHUNK, json.dumps(found))
    buffer = io.BytesIO()
    image.save(buffer, format="PNG", pnginfo=info, compress_level=1)
    return buffer.getvalue()


def _status_kb(pid: int, field: str) -> int:
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith(field + ":"):
            return int(line.split()[1])
    raise AssertionError(f"no {field} in /proc/{pid}/status")


@pytest.mark.parametrize("lines, depth", [(0, 8), (0, 16), (64, 8)],
                         ids=["no text, 8-bit RGB", "no text, 16-bit grey", "64 lines, 8-bit RGB"])
def test_the_largest_slide_is_answered_in_bounded_memory(tmp_path, lines, depth):
    data = _slide(lines, depth)
    server = Launched(tmp_path, VELLUMORIX_OCR_TEST_RECOGNIZER=str(FAKE))
    try:
        server.wait_healthy()
        before = _status_kb(server.process.pid, "VmRSS")
        try:
            # Forget the peak of the start, so that only the request's own counts.
            Path(f"/proc/{server.process.pid}/clear_refs").write_text("5")
        except OSError:
            pass  # then the start's peak counts too, which only makes the check stricter
        status, body = server.post("/ocr", {"erasureMode": "standard", "file": base64.b64encode(data).decode(),
                                            "fileType": 1, "filename": "big.png"}, timeout=600)
        rise_mb = (_status_kb(server.process.pid, "VmHWM") - before) // 1024
    finally:
        server.output()
    assert status == 200, body[:200]
    page = json.loads(body)["pages"][0]
    assert (page["width"], page["height"], len(page["lines"])) == (SIDE, SIDE, lines)
    assert page["erasedBackground"].startswith("data:image/png;base64,")
    assert rise_mb < LIMIT_MB, f"peak resident size rose by {rise_mb} MB"
