"""Uploaded files of every kind the app accepts become the RGB picture a viewer sees: transparent
parts over white (as on the slide), 16-bit and palette images in range, a camera's rotation
applied; and the erased picture keeps the upload's kind of compression."""

import base64
import io
import re
import struct
import zlib

import cv2
import numpy as np
import pytest
from PIL import Image

from ocr_server.image_codec import ImageError, decode_image, encode_data_url, png_bytes


def _file(image, file_format, **options):
    buffer = io.BytesIO()
    image.save(buffer, format=file_format, **options)
    return buffer.getvalue()


def _transparent_png():
    image = Image.new("RGBA", (8, 4), (0, 0, 0, 0))
    image.putpixel((0, 0), (255, 0, 0, 255))
    return _file(image, "PNG")


def _palette_with_transparency():
    image = Image.new("P", (8, 4), 0)
    image.putpalette([0, 0, 0, 10, 200, 10] + [0] * 762)
    image.putpixel((0, 0), 1)
    return _file(image, "PNG", transparency=0)


def _rotated_jpeg():
    exif = Image.Exif()
    exif[0x0112] = 6  # stored turned: shown rotated a quarter turn clockwise
    return _file(Image.new("RGB", (8, 4), (90, 90, 90)), "JPEG", exif=exif.tobytes())


def _animated_gif():
    frames = [Image.new("RGB", (8, 4), colour) for colour in ((200, 0, 0), (0, 0, 200))]
    return _file(frames[0], "GIF", save_all=True, append_images=frames[1:])


FILES = {
    "transparent PNG": (_transparent_png(), (8, 4), {(0, 0): (255, 0, 0), (7, 3): (255, 255, 255)}),
    "palette with transparency": (_palette_with_transparency(), (8, 4), {(0, 0): (10, 200, 10), (7, 3): (255, 255, 255)}),
    "16-bit grey PNG": (_file(Image.fromarray(np.full((4, 8), 65535, np.uint16)), "PNG"), (8, 4), {(3, 3): (255, 255, 255)}),
    "rotated JPEG": (_rotated_jpeg(), (4, 8), {}),
    "WebP": (_file(Image.new("RGB", (8, 4), (0, 0, 255)), "WEBP", lossless=True), (8, 4), {(2, 2): (0, 0, 255)}),
    "BMP": (_file(Image.new("RGB", (8, 4), (0, 128, 0)), "BMP"), (8, 4), {(2, 2): (0, 128, 0)}),
    "16-bit grey PNG below full scale": (
        _file(Image.fromarray(np.array([[1000, 500, 0, 0]] * 2, np.uint16)), "PNG"),
        (4, 2),
        {(0, 0): (255, 255, 255), (1, 1): (127, 127, 127), (3, 0): (0, 0, 0)},
    ),
    "animated GIF": (_animated_gif(), (8, 4), {(2, 2): (200, 0, 0)}),
}


@pytest.mark.parametrize("case", FILES, ids=list(FILES))
def test_files_decode_to_what_a_viewer_shows(case):
    data, size, pixels = FILES[case]
    page = decode_image(data).page
    assert (page.width, page.height) == size
    for (x, y), colour in pixels.items():
        assert tuple(page.rgb[y, x]) == colour


@pytest.mark.parametrize("file_format, media", [("JPEG", "image/jpeg"), ("PNG", "image/png"), ("WEBP", "image/png")])
def test_the_erased_picture_keeps_the_uploads_compression(file_format, media):
    rgb = np.zeros((6, 10, 3), np.uint8)
    rgb[:, 5:] = (200, 100, 50)
    url = encode_data_url(rgb, file_format)
    assert url.startswith(f"data:{media};base64,")
    decoded = np.asarray(Image.open(io.BytesIO(base64.b64decode(url.split(",", 1)[1]))).convert("RGB"))
    assert np.abs(decoded.astype(int) - rgb).max() <= (3 if media == "image/jpeg" else 0)


@pytest.mark.parametrize("height, width", [(1, 1), (1, 7), (600, 3), (257, 40)])
def test_the_png_holds_every_pixel_exactly(height, width):
    # Noise, and more rows than one band of the writer.
    rgb = np.random.default_rng(height * width).integers(0, 256, (height, width, 3), dtype=np.uint8)
    png = png_bytes(rgb)
    with Image.open(io.BytesIO(png)) as image:
        image.load()  # checks every chunk's CRC and the zlib stream
        assert (image.format, image.mode, image.size) == ("PNG", "RGB", (width, height))
        assert np.array_equal(np.asarray(image), rgb)
    assert np.array_equal(cv2.imdecode(np.frombuffer(png, np.uint8), cv2.IMREAD_COLOR)[:, :, ::-1], rgb)


def _png_header(width, height):
    """The start of a PNG that declares a size: enough for the size checks, no pixels."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"\0" * 64))


# The server silences Pillow's warning about these sizes once, when it loads the decoder; pytest
# restores the warning filters it found after importing the tests, which undoes that here.
@pytest.mark.filterwarnings("ignore::PIL.Image.DecompressionBombWarning")
@pytest.mark.parametrize("width, height, text", [
    (9000, 9000, "too large (9000 x 9000 pixels)"),
    (20000, 20000, "too large"),  # refused by the decompression-bomb guard while opening
    (8192, 9000, "too large (8192 x 9000 pixels)"),
])
def test_sizes_over_the_limit_are_refused_before_decoding(width, height, text):
    with pytest.raises(ImageError, match=re.escape(text) + ".*at most 8192 pixels on a side"):
        decode_image(_png_header(width, height))
