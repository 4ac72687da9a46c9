"""Slides drawn for the tests: lines of text in known fonts, sizes and colours on known
backgrounds, with the truth about them (ink boxes, baselines, word boxes) and a PNG that carries
that truth for the test recogniser."""

from __future__ import annotations

import io
import json
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable, Sequence

import numpy as np
from PIL import Image, ImageDraw, ImageFont, PngImagePlugin

from fake_recognizer import LINES_CHUNK

FONTS = {
    "sans": ("/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf", 0),
    "bold": ("/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf", 0),
    "narrow": ("/usr/share/fonts/truetype/liberation/LiberationSansNarrow-Regular.ttf", 0),
    "serif": ("/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf", 0),
    "cjk": ("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 2),
}

RGB = tuple[int, int, int]


def font(name: str, size: int) -> ImageFont.FreeTypeFont:
    path, index = FONTS[name]
    if not Path(path).is_file():
        raise FileNotFoundError(f"{path} is missing: run scripts/setup.sh (fonts-liberation, fonts-noto-cjk)")
    return ImageFont.truetype(path, size, index=index)


@dataclass
class LineSpec:
    words: Sequence[tuple[str, RGB]]
    x: int
    baseline: int
    size: int
    face: str = "sans"
    joiner: str = " "
    confidence: float = 0.97
    pad: float = 0.0  # detector padding around the ink, as a share of the ink height
    tokens: bool = True  # whether the recogniser reports word boxes


@dataclass
class DrawnLine:
    spec: LineSpec
    text: str
    ink: tuple[int, int, int, int]  # left, top, right, bottom (exclusive)
    words: list[tuple[str, tuple[int, int, int, int]]] = field(default_factory=list)

    def recognised(self) -> dict:
        left, top, right, bottom = self.ink
        pad = self.spec.pad * (bottom - top)
        item = {"text": self.text, "confidence": self.spec.confidence,
                "polygon": _rectangle(left - pad, top - pad, right + pad, bottom + pad)}
        if self.spec.tokens:
            item["tokens"] = [{"text": word, "polygon": _rectangle(*box)} for word, box in self.words]
        return item


def _rectangle(left: float, top: float, right: float, bottom: float) -> list[list[float]]:
    return [[left, top], [right, top], [right, bottom], [left, bottom]]


def _ink_box(mask: np.ndarray) -> tuple[int, int, int, int]:
    rows = np.flatnonzero(mask.any(axis=1))
    columns = np.flatnonzero(mask.any(axis=0))
    return int(columns[0]), int(rows[0]), int(columns[-1] + 1), int(rows[-1] + 1)


def solid(colour: RGB) -> Callable[[int, int], np.ndarray]:
    return lambda width, height: np.full((height, width, 3), colour, dtype=np.uint8)


def gradient(start: RGB, end: RGB) -> Callable[[int, int], np.ndarray]:
    """Left to right, with a slight vertical tilt."""
    def paint(width: int, height: int) -> np.ndarray:
        xs = np.linspace(0, 1, width)[None, :, None]
        ys = np.linspace(0, 1, height)[:, None, None]
        t = np.clip(0.85 * xs + 0.15 * ys, 0, 1)
        return np.rint(np.array(start) * (1 - t) + np.array(end) * t).astype(np.uint8)
    return paint


def draw(width: int, height: int, background: Callable[[int, int], np.ndarray], specs: Sequence[LineSpec]):
    """The drawn image (RGB array), the clean background, and the drawn lines."""
    clean = background(width, height)
    image = Image.fromarray(clean.copy())
    canvas = ImageDraw.Draw(image)
    drawn = []
    for spec in specs:
        face = font(spec.face, spec.size)
        x = float(spec.x)
        line_mask = Image.new("L", (width, height), 0)
        words = []
        for index, (word, colour) in enumerate(spec.words):
            word_mask = Image.new("L", (width, height), 0)
            ImageDraw.Draw(word_mask).text((x, spec.baseline), word, fill=255, font=face, anchor="ls")
            canvas.text((x, spec.baseline), word, fill=colour, font=face, anchor="ls")
            line_mask.paste(255, mask=word_mask)
            words.append((word, _ink_box(np.asarray(word_mask) > 0)))
            x += face.getlength(word + (spec.joiner if index < len(spec.words) - 1 else ""))
        text = spec.joiner.join(word for word, _ in spec.words)
        drawn.append(DrawnLine(spec, text, _ink_box(np.asarray(line_mask) > 0), words))
    return np.asarray(image), clean, drawn


def png_bytes(rgb: np.ndarray, lines: Sequence[DrawnLine] = (), extra: Sequence[dict] = ()) -> bytes:
    info = PngImagePlugin.PngInfo()
    info.add_text(LINES_CHUNK, json.dumps([line.recognised() for line in lines] + list(extra)))
    buffer = io.BytesIO()
    Image.fromarray(rgb).save(buffer, format="PNG", pnginfo=info, compress_level=1)
    return buffer.getvalue()


def recognise(rgb: np.ndarray, lines: Sequence[DrawnLine], erasure_mode: str = "standard",
              lama_path: str = "", extra: Sequence[dict] = (), jpeg_quality: int | None = None) -> tuple[dict, np.ndarray]:
    """The OcrResult the server gives for the drawn image (through the test recogniser), and
    its erased picture as RGB. With a JPEG quality the image is sent as that JPEG."""
    from ocr_server.image_codec import DecodedImage, decode_image
    from ocr_server.lama import LamaEraser
    from ocr_server.page import PageReader
    from ocr_server.recognition import PageImage

    from fake_recognizer import FakeRecognizer

    image = decode_image(png_bytes(rgb, lines, extra))
    if jpeg_quality is not None:
        buffer = io.BytesIO()
        Image.fromarray(rgb).save(buffer, format="JPEG", quality=jpeg_quality)
        jpeg = decode_image(buffer.getvalue())
        # JPEG files carry no text chunk: the lines come from the PNG's.
        image = DecodedImage(PageImage(jpeg.page.rgb, image.page.text_chunks, jpeg.page.colour_block), jpeg.format)
    result = PageReader(FakeRecognizer(), LamaEraser(lama_path)).read(image, erasure_mode)
    return result, decode_data_url(result["pages"][0]["erasedBackground"])


def decode_data_url(url: str) -> np.ndarray:
    import base64

    return np.asarray(Image.open(io.BytesIO(base64.b64decode(url.split(",", 1)[1]))).convert("RGB"))


def line_of(result: dict, text: str) -> dict:
    return next(line for line in result["pages"][0]["lines"] if line["content"] == text)
