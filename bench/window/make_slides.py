"""Writes the window benchmarks' pictures: slide-like 1920 x 1080 PNGs of about 1.5 MB (a flat
background with a gradient and one photo-like block), each carrying in its "vellumorix-test-lines"
text chunk the 15 lines the test recogniser will report for it. The lines lie on the flat part,
left of the photo-like block, as titles and bullets do: the OCR server's erasure fills them from
the fitted background at once, where filling text over a photo costs it seconds a slide.

    /usr/bin/python3 make_slides.py <folder> <count>
"""

from __future__ import annotations

import json
import struct
import sys
import zlib
from pathlib import Path

import cv2
import numpy as np

WIDTH, HEIGHT = 1920, 1080
LINES_PER_SLIDE = 15


def picture(seed: int) -> np.ndarray:
    rng = np.random.default_rng(seed)
    ys = np.arange(HEIGHT)[:, None]
    xs = np.arange(WIDTH)[None, :]
    rgb = np.empty((HEIGHT, WIDTH, 3), np.uint8)
    rgb[..., 0] = rgb[..., 1] = (245 - (ys >> 5)).astype(np.uint8)
    rgb[..., 2] = 250
    top, bottom, left, right = 161, 940, 961, 1840
    noise = rng.integers(0, 32, (bottom - top, right - left, 3))
    block = rgb[top:bottom, left:right]
    block[..., 0] = (xs[:, left:right] + noise[..., 0]) & 255
    block[..., 1] = (ys[top:bottom] + noise[..., 1]) & 255
    block[..., 2] = 120 + noise[..., 2]
    return rgb


def lines(slide: int) -> list[dict]:
    result = []
    for row in range(LINES_PER_SLIDE):
        cjk = row % 3 == 0
        text = f"第{slide}页 第{row}行 营业收入同比增长" if cjk else f"Slide {slide} line {row}: revenue grew 12% year on year"
        x, y, w, h = 120 + (row % 2) * 40, 60 + row * 64, 760, 44
        result.append({"text": text, "confidence": 0.95, "polygon": [[x, y], [x + w, y], [x + w, y + h], [x, y + h]]})
    return result


def with_text_chunk(png: bytes, key: str, value: str) -> bytes:
    data = key.encode("latin-1") + b"\0" + value.encode("latin-1")
    chunk = struct.pack(">I", len(data)) + b"tEXt" + data + struct.pack(">I", zlib.crc32(b"tEXt" + data))
    header_end = 8 + 25  # signature, then IHDR's length, type, 13 bytes and CRC
    return png[:header_end] + chunk + png[header_end:]


def main() -> int:
    folder, count = Path(sys.argv[1]), int(sys.argv[2])
    folder.mkdir(parents=True, exist_ok=True)
    for slide in range(count):
        ok, encoded = cv2.imencode(".png", cv2.cvtColor(picture(slide), cv2.COLOR_RGB2BGR))
        assert ok
        # JSON's escapes keep the chunk's text within Latin-1.
        png = with_text_chunk(encoded.tobytes(), "vellumorix-test-lines", json.dumps(lines(slide)))
        (folder / f"slide{slide + 1:03d}.png").write_bytes(png)
    return 0


if __name__ == "__main__":
    sys.exit(main())
