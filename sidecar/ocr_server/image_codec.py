"""Reading the uploaded image file and writing the erased picture back as a data URL."""

from __future__ import annotations

import binascii
import io
import struct
import warnings
import zlib
from dataclasses import dataclass

import numpy as np
from PIL import Image, JpegImagePlugin, UnidentifiedImageError

from .recognition import PageImage

MAX_SIDE = 8192
# Raster formats that Pillow decodes in its own process. Others are refused before any plugin
# reads them: some start a program (EPS and PostScript run Ghostscript), and the app sends none.
READABLE_FORMATS = ("PNG", "JPEG", "WEBP", "BMP", "GIF")
NOT_READABLE = "The file is not an image that can be read (PNG, JPEG, WebP, BMP or GIF)"
# Pillow refuses a header above twice this many pixels before decoding; the side limit below
# catches the rest with the image's size in its message. Pillow only warns about those: the
# warning is silenced once, here, as changing the filters per request is not thread-safe.
Image.MAX_IMAGE_PIXELS = MAX_SIDE * MAX_SIDE
warnings.filterwarnings("ignore", category=Image.DecompressionBombWarning)
# Rows converted at a time, so that only the decoded file and the RGB result are ever whole.
BAND_ROWS = 256
PNG_ZLIB_LEVEL = 1
BASE64_SLICE = 3 << 20  # a multiple of 3, so that the slices' base64 joins into the whole's
EXIF_ORIENTATION = 0x0112
# How a camera's Exif orientation turns the stored picture upright.
UPRIGHT = {
    2: Image.Transpose.FLIP_LEFT_RIGHT,
    3: Image.Transpose.ROTATE_180,
    4: Image.Transpose.FLIP_TOP_BOTTOM,
    5: Image.Transpose.TRANSPOSE,
    6: Image.Transpose.ROTATE_270,
    7: Image.Transpose.TRANSVERSE,
    8: Image.Transpose.ROTATE_90,
}


class ImageError(ValueError):
    """The file is not an image the server can work on; the text is shown to the user."""


@dataclass(frozen=True)
class DecodedImage:
    page: PageImage
    format: str  # PIL's name of the file format, such as "PNG" or "JPEG"


def _too_large(width: int | None = None, height: int | None = None) -> ImageError:
    size = f" ({width} x {height} pixels)" if width is not None else ""
    return ImageError(f"The image is too large{size}; at most {MAX_SIDE} pixels on a side are supported")


def decode_image(data: bytes) -> DecodedImage:
    """The file's pixels (the first frame of an animation). ImageError when the file cannot be
    read; any later failure (converting its colours, turning it upright) is the server's own and
    is not blamed on the file."""
    image, text_chunks, upright = _read(data)
    file_format = image.format or ""
    block = _colour_block(image)
    if upright is not None:
        size = image.size
        image = image.transpose(upright)
        if image.size != size:
            block = block[::-1]
    return DecodedImage(PageImage(_to_rgb(image), text_chunks, block), file_format)


def _read(data: bytes) -> tuple[Image.Image, dict[str, str], Image.Transpose | None]:
    """The decoded file, its text chunks and how to turn it upright, or ImageError whatever
    reading it raised."""
    try:
        image = Image.open(io.BytesIO(data), formats=READABLE_FORMATS)
        width, height = image.size
        if width > MAX_SIDE or height > MAX_SIDE:
            raise _too_large(width, height)
        if width < 1 or height < 1:
            raise ImageError("The image has no pixels")
        image.load()
        text_chunks = {str(k): str(v) for k, v in getattr(image, "text", {}).items()}
        orientation = image.getexif().get(EXIF_ORIENTATION, 1)
    except ImageError:
        raise
    except Image.DecompressionBombError:
        raise _too_large() from None
    except UnidentifiedImageError:
        raise ImageError(NOT_READABLE) from None
    except MemoryError:
        raise  # not the file's fault: answered as a failed recognition
    except Exception as error:  # anything a damaged file makes a decoder raise
        raise ImageError(f"{NOT_READABLE}: {error}") from None
    return image, text_chunks, UPRIGHT.get(orientation) if isinstance(orientation, int) else None


def _colour_block(image: Image.Image) -> tuple[int, int]:
    """Horizontal and vertical size of the pixel blocks that share one colour sample."""
    if image.format != "JPEG" or image.mode != "RGB":
        return (1, 1)
    try:
        sampling = JpegImagePlugin.get_sampling(image)
    except Exception:  # a Pillow without this helper, or a file it cannot read it from
        return (1, 1)
    return {1: (2, 1), 2: (2, 2)}.get(sampling, (1, 1))


def _to_rgb(image: Image.Image) -> np.ndarray:
    """RGB pixels; transparent parts are shown over white, like on the slide, and deeper than
    8-bit images are scaled to their brightest value. Converted one band of rows at a time."""
    width, height = image.size
    deep = image.mode in ("I", "I;16", "I;16B", "I;16L", "F")
    scale = 255.0 / _peak(image) if deep else None
    has_alpha = image.mode in ("RGBA", "LA", "PA") or (image.mode == "P" and "transparency" in image.info)
    rgb = np.empty((height, width, 3), dtype=np.uint8)
    for top in range(0, height, BAND_ROWS):
        bottom = min(height, top + BAND_ROWS)
        band = image.crop((0, top, width, bottom))
        if scale is not None:
            rgb[top:bottom] = np.clip(np.asarray(band, dtype=np.float64) * scale, 0, 255).astype(np.uint8)[:, :, None]
            continue
        if has_alpha:
            rgba = band.convert("RGBA")
            band = Image.alpha_composite(Image.new("RGBA", rgba.size, (255, 255, 255, 255)), rgba)
        rgb[top:bottom] = np.asarray(band if band.mode == "RGB" else band.convert("RGB"), dtype=np.uint8)
    return rgb


def _peak(image: Image.Image) -> float:
    width, height = image.size
    peak = 1.0
    for top in range(0, height, BAND_ROWS):
        band = np.asarray(image.crop((0, top, width, min(height, top + BAND_ROWS))))
        peak = max(peak, float(band.max()))
    return peak


def encode_data_url(rgb: np.ndarray, source_format: str) -> str:
    """A JPEG stays a JPEG (a PNG of a photo is many times larger and no better); everything
    else becomes a lossless PNG. The file is turned into base64 a slice at a time and dropped
    before the text is made, so that the largest answers (tens of megabytes) are not held in
    several forms at once."""
    if source_format == "JPEG":
        media, payload = "image/jpeg", _jpeg_bytes(rgb)
    else:
        media, payload = "image/png", png_bytes(rgb)
    url = bytearray(f"data:{media};base64,".encode("ascii"))
    with memoryview(payload) as view:
        for start in range(0, len(view), BASE64_SLICE):
            url += binascii.b2a_base64(view[start : start + BASE64_SLICE], newline=False)
    del payload
    return url.decode("ascii")


def _jpeg_bytes(rgb: np.ndarray) -> memoryview:
    buffer = io.BytesIO()
    Image.fromarray(rgb).save(buffer, format="JPEG", quality=95, subsampling=0, optimize=False)
    return buffer.getbuffer()  # the written bytes themselves, not a copy


def png_bytes(rgb: np.ndarray) -> bytearray:
    """An 8-bit RGB PNG, written for speed: every row with the "Up" filter (its difference from
    the row above, which flat backgrounds and text reduce to runs of zeros) and zlib's fastest
    level: about half the time of libpng's choice of filter for every row, for a few per cent
    more bytes. A band of rows at a time, straight into the file, so neither the picture nor
    the file is ever copied whole."""
    height, width = rgb.shape[:2]
    rows = np.ascontiguousarray(rgb).reshape(height, width * 3)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)  # 8-bit RGB, not interlaced
    png = bytearray(b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", header))
    length_at = len(png)
    png += b"\0\0\0\0IDAT"  # the length is filled in once known
    crc = zlib.crc32(b"IDAT")
    compressor = zlib.compressobj(PNG_ZLIB_LEVEL)
    for top in range(0, height, BAND_ROWS):
        bottom = min(height, top + BAND_ROWS)
        band = np.empty((bottom - top, width * 3 + 1), dtype=np.uint8)
        band[:, 0] = 2  # the Up filter
        above = rows[top - 1 : bottom - 1] if top else np.vstack([np.zeros_like(rows[:1]), rows[: bottom - 1]])
        np.subtract(rows[top:bottom], above, out=band[:, 1:])
        data = compressor.compress(band)
        png += data
        crc = zlib.crc32(data, crc)
    data = compressor.flush()
    png += data
    crc = zlib.crc32(data, crc)
    struct.pack_into(">I", png, length_at, len(png) - length_at - 8)
    png += struct.pack(">I", crc)
    png += _chunk(b"IEND", b"")
    return png


def _chunk(kind: bytes, data: bytes) -> bytes:
    return b"".join([struct.pack(">I", len(data)), kind, data, struct.pack(">I", zlib.crc32(data, zlib.crc32(kind)))])
