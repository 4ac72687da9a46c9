#!/usr/bin/env python3
"""Makes the packaging icons from the default window icon (32 x 32 RGBA, top row first).

    tools/make_icons.py config/window-icon.rgba config/icons

Writes 32x32.png, 128x128.png, 128x128@2x.png (256 pixels), icon.ico and icon.icns. The larger
sizes are scaled up bilinearly on premultiplied alpha, so transparent edges stay clean. Needs only
the Python standard library; the outputs are committed, so building never runs this.
"""

import struct
import sys
import zlib
from pathlib import Path

SOURCE_SIZE = 32


def scale(rgba: bytes, size: int) -> bytes:
    """Bilinear resampling of the square source image to size x size, pixel centres aligned."""
    src = SOURCE_SIZE
    premultiplied = []
    for i in range(0, len(rgba), 4):
        r, g, b, a = rgba[i : i + 4]
        premultiplied.append((r * a, g * a, b * a, a))
    out = bytearray()
    for y in range(size):
        fy = min(max((y + 0.5) * src / size - 0.5, 0.0), src - 1.0)
        y0 = int(fy)
        y1 = min(y0 + 1, src - 1)
        wy = fy - y0
        for x in range(size):
            fx = min(max((x + 0.5) * src / size - 0.5, 0.0), src - 1.0)
            x0 = int(fx)
            x1 = min(x0 + 1, src - 1)
            wx = fx - x0
            acc = [0.0, 0.0, 0.0, 0.0]
            for px, py, w in ((x0, y0, (1 - wx) * (1 - wy)), (x1, y0, wx * (1 - wy)),
                              (x0, y1, (1 - wx) * wy), (x1, y1, wx * wy)):
                pixel = premultiplied[py * src + px]
                for c in range(4):
                    acc[c] += pixel[c] * w
            alpha = acc[3]
            if alpha <= 0:
                out += b"\0\0\0\0"
                continue
            out += bytes(min(255, round(acc[c] / alpha)) for c in range(3)) + bytes([min(255, round(alpha))])
    return bytes(out)


def png(rgba: bytes, size: int) -> bytes:
    def chunk(kind: bytes, body: bytes) -> bytes:
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    stride = size * 4
    rows = b"".join(b"\0" + rgba[y * stride : (y + 1) * stride] for y in range(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9))
            + chunk(b"IEND", b""))


def ico(images: dict) -> bytes:
    """An icon file whose entries are PNG streams (a width or height of 256 is written as 0)."""
    entries = b""
    data = b""
    offset = 6 + 16 * len(images)
    for size, stream in images.items():
        side = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(stream), offset + len(data))
        data += stream
    return struct.pack("<HHH", 0, 1, len(images)) + entries + data


def icns(images: dict) -> bytes:
    """An Apple icon file with PNG members: icp5 (32), ic07 (128), ic08 (256)."""
    kinds = {32: b"icp5", 128: b"ic07", 256: b"ic08"}
    body = b"".join(kinds[size] + struct.pack(">I", 8 + len(stream)) + stream for size, stream in images.items())
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def main() -> None:
    source, target = Path(sys.argv[1]), Path(sys.argv[2])
    rgba = source.read_bytes()
    if len(rgba) != SOURCE_SIZE * SOURCE_SIZE * 4:
        sys.exit(f"{source}: expected {SOURCE_SIZE * SOURCE_SIZE * 4} bytes of RGBA, found {len(rgba)}")
    pngs = {size: png(rgba if size == SOURCE_SIZE else scale(rgba, size), size) for size in (32, 128, 256)}
    target.mkdir(parents=True, exist_ok=True)
    (target / "32x32.png").write_bytes(pngs[32])
    (target / "128x128.png").write_bytes(pngs[128])
    (target / "128x128@2x.png").write_bytes(pngs[256])
    (target / "icon.ico").write_bytes(ico(pngs))
    (target / "icon.icns").write_bytes(icns(pngs))


if __name__ == "__main__":
    main()
