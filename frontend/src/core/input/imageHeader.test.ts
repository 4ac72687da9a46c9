import { describe, expect, it } from "vitest";
import { makePng } from "../../../tests/support/png";
import { imageSizeFromHeader } from "./imageHeader";

// Hand-made headers: only the bytes the reader looks at are real.

const be16 = (n: number) => [n >> 8, n & 0xff];
const le16 = (n: number) => [n & 0xff, n >> 8];
const le32 = (n: number) => [n & 0xff, (n >> 8) & 0xff, (n >> 16) & 0xff, (n >>> 24) & 0xff];
const text = (s: string) => [...s].map((c) => c.charCodeAt(0));

function segment(marker: number, body: number[]): number[] {
  return [0xff, marker, ...be16(body.length + 2), ...body];
}

// An Exif APP1 holding one orientation entry, in either byte order.
function exif(orientation: number, little = false): number[] {
  const u16 = little ? le16 : be16;
  const u32 = (n: number) => (little ? le32(n) : [...le32(n)].reverse());
  const tiff = [...text(little ? "II" : "MM"), ...u16(42), ...u32(8), ...u16(1)];
  tiff.push(...u16(0x0112), ...u16(3), ...u32(1), ...u16(orientation), 0, 0, ...u32(0));
  return segment(0xe1, [...text("Exif\0\0"), ...tiff]);
}

function jpeg(width: number, height: number, before: number[] = [], frame = 0xc0): Uint8Array {
  const sof = segment(frame, [8, ...be16(height), ...be16(width), 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1]);
  return Uint8Array.from([0xff, 0xd8, ...segment(0xe0, text("JFIF\0")), ...before, ...sof, 0xff, 0xda, 0, 2]);
}

function webp(chunk: string, body: number[]): Uint8Array {
  return Uint8Array.from([
    ...text("RIFF"),
    ...le32(4 + 8 + body.length),
    ...text("WEBP"),
    ...text(chunk),
    ...le32(body.length),
    ...body,
    ...new Array(16).fill(0),
  ]);
}

function bmp(header: number, fields: number[]): Uint8Array {
  return Uint8Array.from([
    ...text("BM"),
    ...le32(0),
    0,
    0,
    0,
    0,
    ...le32(14 + header),
    ...le32(header),
    ...fields,
    ...new Array(40).fill(0),
  ]);
}

function pngWith(chunkType: string): Uint8Array {
  const png = makePng(30, 20);
  // Put a chunk of the given type between IHDR and IDAT.
  const extra = [...[0, 0, 0, 1], ...text(chunkType), 0, 0, 0, 0, 0];
  return Uint8Array.from([...png.subarray(0, 33), ...extra, ...png.subarray(33)]);
}

describe("imageSizeFromHeader", () => {
  it.each([
    ["a PNG", makePng(1920, 1080), { width: 1920, height: 1080 }],
    ["a PNG with a text chunk before its data", pngWith("tEXt"), { width: 30, height: 20 }],
    ["a baseline JPEG", jpeg(1600, 900), { width: 1600, height: 900 }],
    ["a progressive JPEG", jpeg(640, 480, [], 0xc2), { width: 640, height: 480 }],
    ["a JPEG upright by Exif", jpeg(1600, 900, exif(1)), { width: 1600, height: 900 }],
    ["a JPEG mirrored by Exif", jpeg(1600, 900, exif(2, true)), { width: 1600, height: 900 }],
    ["a JPEG turned a quarter by Exif", jpeg(1600, 900, exif(6)), { width: 900, height: 1600 }],
    ["a JPEG turned the other way, little-endian Exif", jpeg(1600, 900, exif(8, true)), { width: 900, height: 1600 }],
    [
      "a JPEG turned by Exif with XMP after it",
      jpeg(1600, 900, [...exif(6), ...segment(0xe1, text("http://ns.adobe.com/xap/1.0/\0<x/>"))]),
      { width: 900, height: 1600 },
    ],
    ["a JPEG with fill bytes between segments", jpeg(320, 200, [0xff, 0xff]), { width: 320, height: 200 }],
    [
      "a lossy WebP",
      webp("VP8 ", [0, 0, 0, 0x9d, 0x01, 0x2a, ...le16(1920), ...le16(1080)]),
      { width: 1920, height: 1080 },
    ],
    [
      "a lossless WebP",
      webp("VP8L", [0x2f, ...le32((1919 & 0x3fff) | ((1079 & 0x3fff) << 14))]),
      { width: 1920, height: 1080 },
    ],
    ["an extended WebP", webp("VP8X", [0x10, 0, 0, 0, 0x7f, 0x07, 0, 0x37, 0x04, 0]), { width: 1920, height: 1080 }],
    [
      "a bottom-up BMP",
      bmp(40, [...le32(800), ...le32(600), ...le16(1), ...le16(24), ...le32(0)]),
      { width: 800, height: 600 },
    ],
    [
      "a top-down BMP",
      bmp(124, [...le32(800), ...le32(-600), ...le16(1), ...le16(32), ...le32(3)]),
      { width: 800, height: 600 },
    ],
    ["an OS/2 BMP", bmp(12, [...le16(64), ...le16(48), ...le16(1), ...le16(24)]), { width: 64, height: 48 }],
  ])("reads %s", (_, bytes, size) => {
    expect(imageSizeFromHeader(bytes)).toEqual(size);
  });

  it.each([
    ["text", new TextEncoder().encode("not a picture at all")],
    ["an empty file", new Uint8Array(0)],
    ["a PNG cut inside its header", makePng(30, 20).subarray(0, 20)],
    ["a PNG whose chunks end before its data", makePng(30, 20).subarray(0, 40)],
    ["a PNG with an Exif chunk", pngWith("eXIf")],
    ["a PNG of zero width", makePng(30, 20).map((byte, i) => (i >= 16 && i < 20 ? 0 : byte))],
    ["a JPEG scanned before any frame", Uint8Array.from([0xff, 0xd8, 0xff, 0xda, 0, 2, 0, 0])],
    ["a JPEG cut inside a segment", jpeg(1600, 900).subarray(0, 12)],
    ["a JPEG whose frame names no height", jpeg(1600, 0)],
    ["a JPEG with an unreadable Exif", jpeg(1600, 900, segment(0xe1, [...text("Exif\0\0"), ...text("XX")]))],
    ["a JPEG with an orientation outside 1 to 8", jpeg(1600, 900, exif(9))],
    ["a WebP with Exif", webp("VP8X", [0x08, 0, 0, 0, 0x7f, 0x07, 0, 0x37, 0x04, 0])],
    ["a WebP of another chunk", webp("ALPH", new Array(10).fill(0))],
    ["a BMP holding a JPEG", bmp(40, [...le32(800), ...le32(600), ...le16(1), ...le16(0), ...le32(4)])],
    ["a GIF", new TextEncoder().encode("GIF89a\x10\x00\x10\x00")],
  ])("leaves %s to the decoder", (_, bytes) => {
    expect(imageSizeFromHeader(bytes)).toBeUndefined();
  });
});
