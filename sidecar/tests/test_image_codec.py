"""Uploaded files of every kind the app accepts become the RGB picture a viewer sees: transparent
parts over white (as on the slide), 16-bit and palette images in range, a camera's rotation
applied; and the erased picture keeps the upload's kind of compression."""

import base64
import io

import numpy as np
import pytest
from PIL import Image

from ocr_server.image_codec import decode_image, encode_data_url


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


FILES = {
    "transparent PNG": (_transparent_png(), (8, 4), {(0, 0): (255, 0, 0), (7, 3): (255, 255, 255)}),
    "palette with transparency": (_palette_with_transparency(), (8, 4), {(0, 0): (10, 200, 10), (7, 3): (255, 255, 255)}),
    "16-bit grey PNG": (_file(Image.fromarray(np.full((4, 8), 65535, np.uint16)), "PNG"), (8, 4), {(3, 3): (255, 255, 255)}),
    "rotated JPEG": (_rotated_jpeg(), (4, 8), {}),
    "WebP": (_file(Image.new("RGB", (8, 4), (0, 0, 255)), "WEBP", lossless=True), (8, 4), {(2, 2): (0, 0, 255)}),
    "BMP": (_file(Image.new("RGB", (8, 4), (0, 128, 0)), "BMP"), (8, 4), {(2, 2): (0, 128, 0)}),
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
