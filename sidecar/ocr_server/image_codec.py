"""Reading the uploaded image file and writing the erased picture back as a data URL."""

from __future__ import annotations

import base64
import io
from dataclasses import dataclass

import cv2
import numpy as np
from PIL import Image, ImageOps, JpegImagePlugin, UnidentifiedImageError

from .recognition import PageImage

MAX_SIDE = 8192

# The side limit below is checked from the header before any pixel is decoded, which replaces
# PIL's own pixel-count guard (it would call a 10000-pixel-wide image "not an image").
Image.MAX_IMAGE_PIXELS = None


class ImageError(ValueError):
    """The file is not an image the server can work on; the text is shown to the user."""


@dataclass(frozen=True)
class DecodedImage:
    page: PageImage
    format: str  # PIL's name of the file format, such as "PNG" or "JPEG"


def decode_image(data: bytes) -> DecodedImage:
    try:
        image = Image.open(io.BytesIO(data))
        width, height = image.size
        if width > MAX_SIDE or height > MAX_SIDE:
            raise ImageError(
                f"The image is too large ({width} x {height} pixels); at most {MAX_SIDE} pixels on a side are supported"
            )
        if width < 1 or height < 1:
            raise ImageError("The image has no pixels")
        image.load()
        file_format = image.format or ""
        text_chunks = {str(k): str(v) for k, v in getattr(image, "text", {}).items()}
        block = _colour_block(image)
        transposed = ImageOps.exif_transpose(image)
        if transposed.size != image.size:
            block = block[::-1]
        rgb = _to_rgb(transposed)
    except ImageError:
        raise
    except UnidentifiedImageError:
        raise ImageError("The file is not an image that can be read (PNG, JPEG, WebP or BMP)") from None
    except (OSError, ValueError, SyntaxError, EOFError) as error:
        raise ImageError(f"The image could not be decoded: {error}") from None
    return DecodedImage(PageImage(rgb, text_chunks, block), file_format)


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
    """RGB pixels; transparent parts are shown over white, like on the slide."""
    if image.mode in ("I", "I;16", "I;16B", "I;16L", "F"):
        values = np.asarray(image, dtype=np.float64)
        peak = max(1.0, float(values.max()))
        image = Image.fromarray(np.clip(values * (255.0 / peak), 0, 255).astype(np.uint8))
    has_alpha = image.mode in ("RGBA", "LA", "PA") or (image.mode == "P" and "transparency" in image.info)
    if has_alpha:
        rgba = image.convert("RGBA")
        white = Image.new("RGBA", rgba.size, (255, 255, 255, 255))
        image = Image.alpha_composite(white, rgba)
    return np.ascontiguousarray(np.asarray(image.convert("RGB"), dtype=np.uint8))


def encode_data_url(rgb: np.ndarray, source_format: str) -> str:
    """A JPEG stays a JPEG (a PNG of a photo is many times larger and no better); everything
    else becomes a lossless PNG."""
    if source_format == "JPEG":
        buffer = io.BytesIO()
        Image.fromarray(rgb).save(buffer, format="JPEG", quality=95, subsampling=0, optimize=False)
        media, payload = "image/jpeg", buffer.getvalue()
    else:
        ok, encoded = cv2.imencode(".png", np.ascontiguousarray(rgb[:, :, ::-1]), [cv2.IMWRITE_PNG_COMPRESSION, 3])
        if not ok:
            raise RuntimeError("The erased image could not be encoded as PNG")
        media, payload = "image/png", encoded.tobytes()
    return f"data:{media};base64,{base64.b64encode(payload).decode('ascii')}"
