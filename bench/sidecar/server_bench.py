"""The OCR server's own time per slide: decoding the upload, the colour and box analysis of its
lines, erasure, encoding the erased picture and the answer, with an engine that answers at once
(the test recogniser), so what is timed is the server's work on top of the recogniser's.

    /usr/bin/python3 bench/sidecar/server_bench.py [rounds] [--profile FILE] [--save FILE] [--compare FILE]

Two slides of 1920 x 1080 with the same 15 lines of text (a title, a two-colour line): one on a
flat background, where the analysis fills its background surfaces instead of evaluating them,
and one on a gradient, where it cannot. The rounds alternate between them. Prints, for each, the
median and range of the rounds in milliseconds, as elapsed time and as the process's CPU time
(all its threads), which a busy machine distorts less. --profile writes a cProfile of one more
round of each; --save writes the answers with their erased pictures as pixel digests, and
--compare checks the answers against such a file (to show that a change keeps every result)."""

from __future__ import annotations

import argparse
import base64
import cProfile
import hashlib
import io
import json
import statistics
import sys
import time
from pathlib import Path

SIDECAR = Path(__file__).resolve().parents[2] / "sidecar"
sys.path[:0] = [str(SIDECAR), str(SIDECAR / "tests")]

import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402

from drawing import LineSpec, draw, gradient, png_bytes, solid  # noqa: E402
from fake_recognizer import FakeRecognizer  # noqa: E402
from ocr_server.lama import LamaEraser  # noqa: E402
from ocr_server.ocr_request import OcrRequest  # noqa: E402
from ocr_server.page import PageReader  # noqa: E402
from ocr_server.reference_fonts import ReferenceFace  # noqa: E402
from ocr_server.replies import Reply  # noqa: E402
from ocr_server.service import PageService  # noqa: E402

INK = (30, 30, 40)
ACCENT = (190, 40, 40)
BODY = [
    "Revenue grew in every region this quarter",
    "Operating margin improved by two points",
    "New customers joined from three markets",
    "Support tickets fell after the redesign",
    "The mobile app reached a million users",
    "Costs stayed flat despite higher volume",
    "Hiring continues in engineering and sales",
    "Two products launch early next year",
    "Partnerships expanded across Europe",
    "Cash flow remained strongly positive",
    "Churn dropped to its lowest level yet",
    "Survey scores rose for the fourth time",
]
BACKGROUNDS = {"flat": solid((247, 246, 242)), "gradient": gradient((250, 244, 230), (150, 170, 215))}


def slide(background: str) -> bytes:
    title = [("Quarterly", INK), ("business", INK), ("review", INK)]
    specs = [LineSpec(title, x=120, baseline=130, size=64, face="bold")]
    specs.append(LineSpec([("Highlights:", ACCENT), ("strong", INK), ("growth", INK)], x=120, baseline=220, size=40))
    for index, text in enumerate(BODY):
        specs.append(LineSpec([(word, INK) for word in text.split()], x=160, baseline=290 + 58 * index, size=30))
    specs.append(LineSpec([("Source:", INK), ("internal", INK), ("reports", INK)], x=120, baseline=1040, size=20))
    assert len(specs) == 15
    rgb, _, drawn = draw(1920, 1080, BACKGROUNDS[background], specs)
    return png_bytes(rgb, drawn)


def serve_once(service: PageService, data: bytes) -> Reply:
    ReferenceFace.shape.cache_clear()  # every slide brings new texts to measure
    reply = service.answer(OcrRequest(data, "slide.png", "standard"))
    assert reply.status == 200, reply.body
    return reply


def digest(result: dict) -> dict:
    """The answer with its erased picture as a digest of its pixels (the PNG's bytes depend on
    the compression level, its pixels must not)."""
    page = dict(result["pages"][0])
    url = page.pop("erasedBackground")
    media = url.split(";", 1)[0]
    pixels = np.asarray(Image.open(io.BytesIO(base64.b64decode(url.split(",", 1)[1]))).convert("RGB"))
    page["erasedBackground"] = f"{media} {hashlib.sha256(pixels.tobytes()).hexdigest()}"
    return {**result, "pages": [page]}


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("rounds", nargs="?", type=int, default=15)
    parser.add_argument("--profile")
    parser.add_argument("--save")
    parser.add_argument("--compare")
    options = parser.parse_args()

    slides = {name: slide(name) for name in BACKGROUNDS}
    service = PageService(PageReader(FakeRecognizer(), LamaEraser("")))
    # The first answers also warm up: the fonts are measured and the libraries loaded.
    answers = {name: digest(json.loads(serve_once(service, data).body)) for name, data in slides.items()}
    times = {name: [] for name in slides}
    cpu = {name: [] for name in slides}
    for _ in range(options.rounds):
        for name, data in slides.items():
            started, started_cpu = time.perf_counter(), time.process_time()
            serve_once(service, data)
            times[name].append((time.perf_counter() - started) * 1000)
            cpu[name].append((time.process_time() - started_cpu) * 1000)
    for name in slides:
        elapsed, used = times[name], cpu[name]
        print(f"server's own time per slide (1920 x 1080, 15 lines, {name}): "
              f"median {statistics.median(elapsed):.1f} ms ({min(elapsed):.0f}-{max(elapsed):.0f} ms, "
              f"{options.rounds} rounds); CPU time of the process {statistics.median(used):.0f} ms "
              f"({min(used):.0f}-{max(used):.0f} ms)")

    if options.profile:
        cProfile.runctx("for data in slides.values(): serve_once(service, data)", globals(),
                        {"service": service, "slides": slides}, options.profile)
        print(f"profile written to {options.profile}")
    if options.save:
        Path(options.save).write_text(json.dumps(answers, indent=1, ensure_ascii=False), encoding="utf-8")
    if options.compare:
        expected = json.loads(Path(options.compare).read_text(encoding="utf-8"))
        same = expected == answers
        print("the answers are the same as in", options.compare if same else "DIFFER from " + options.compare)
        return 0 if same else 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
