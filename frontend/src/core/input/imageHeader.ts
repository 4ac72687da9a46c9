import type { ImageSize } from "../types";

// The size of a PNG, JPEG, WebP or BMP picture as its header states it, orientation applied, so
// that a deck's pictures are measured without decoding them. Gives undefined whenever the header
// does not settle the size the decoder would give (another format, a header it cannot read, a
// zero size, an orientation this reader does not apply): the caller then decodes the picture.

const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

function view(bytes: Uint8Array): DataView {
  return new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
}

function ascii(bytes: Uint8Array, at: number, length: number): string {
  return String.fromCharCode(...bytes.subarray(at, at + length));
}

function sized(width: number, height: number): ImageSize | undefined {
  return width > 0 && height > 0 ? { width, height } : undefined;
}

// IHDR comes first; an eXIf chunk before the pixel data may turn the picture.
function pngSize(bytes: Uint8Array): ImageSize | undefined {
  const data = view(bytes);
  if (bytes.length < 24 || ascii(bytes, 12, 4) !== "IHDR") return undefined;
  const size = sized(data.getUint32(16), data.getUint32(20));
  for (let at = 8; at + 8 <= bytes.length; at += 12 + data.getUint32(at)) {
    const type = ascii(bytes, at + 4, 4);
    if (type === "eXIf") return undefined;
    if (type === "IDAT") return size;
  }
  return undefined;
}

const EXIF = "Exif\0\0";

// The orientation an Exif block (its TIFF structure) names, 1 when it names none; undefined when
// the block cannot be read.
function exifOrientation(tiff: Uint8Array): number | undefined {
  if (tiff.length < 8) return undefined;
  const little = ascii(tiff, 0, 2) === "II";
  if (!little && ascii(tiff, 0, 2) !== "MM") return undefined;
  const data = view(tiff);
  const directory = data.getUint32(4, little);
  if (directory + 2 > tiff.length) return undefined;
  const entries = data.getUint16(directory, little);
  for (let i = 0; i < entries; i++) {
    const entry = directory + 2 + i * 12;
    if (entry + 12 > tiff.length) return undefined;
    if (data.getUint16(entry, little) === 0x0112) return data.getUint16(entry + 8, little);
  }
  return 1;
}

// The frame header's size, swapped for the orientations that turn the picture by a quarter.
function jpegSize(bytes: Uint8Array): ImageSize | undefined {
  const data = view(bytes);
  let orientation = 1;
  let at = 2;
  while (at + 4 <= bytes.length) {
    if (bytes[at] !== 0xff) return undefined;
    const marker = bytes[at + 1];
    if (marker === 0xff) {
      at++; // fill byte
      continue;
    }
    if (marker === 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
      at += 2;
      continue;
    }
    const length = data.getUint16(at + 2);
    if (length < 2) return undefined;
    const segment = bytes.subarray(at + 4, at + 2 + length);
    // APP1 also carries other metadata (XMP), which says nothing of the orientation.
    if (marker === 0xe1 && ascii(segment, 0, EXIF.length) === EXIF) {
      const named = exifOrientation(segment.subarray(EXIF.length));
      if (named === undefined) return undefined;
      orientation = named;
    }
    const frame = marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc;
    if (frame) {
      if (segment.length < 5 || orientation < 1 || orientation > 8) return undefined;
      const height = data.getUint16(at + 5);
      const width = data.getUint16(at + 7);
      return orientation >= 5 ? sized(height, width) : sized(width, height);
    }
    if (marker === 0xda || marker === 0xd9) return undefined; // scan or end before any frame
    at += 2 + length;
  }
  return undefined;
}

const WEBP_EXIF_FLAG = 0x08;

function webpSize(bytes: Uint8Array): ImageSize | undefined {
  if (bytes.length < 30) return undefined;
  const data = view(bytes);
  switch (ascii(bytes, 12, 4)) {
    case "VP8 ":
      if (bytes[23] !== 0x9d || bytes[24] !== 0x01 || bytes[25] !== 0x2a) return undefined;
      return sized(data.getUint16(26, true) & 0x3fff, data.getUint16(28, true) & 0x3fff);
    case "VP8L": {
      if (bytes[20] !== 0x2f) return undefined;
      const bits = data.getUint32(21, true);
      return sized((bits & 0x3fff) + 1, ((bits >>> 14) & 0x3fff) + 1);
    }
    case "VP8X": {
      if (bytes[20] & WEBP_EXIF_FLAG) return undefined;
      const width = (bytes[24] | (bytes[25] << 8) | (bytes[26] << 16)) + 1;
      const height = (bytes[27] | (bytes[28] << 8) | (bytes[29] << 16)) + 1;
      return sized(width, height);
    }
    default:
      return undefined;
  }
}

// Pictures stored as JPEG or PNG inside a BMP are left to the decoder.
const BMP_EMBEDDED_COMPRESSIONS = [4, 5];

function bmpSize(bytes: Uint8Array): ImageSize | undefined {
  if (bytes.length < 26) return undefined;
  const data = view(bytes);
  const header = data.getUint32(14, true);
  if (header === 12) return sized(data.getUint16(18, true), data.getUint16(20, true));
  if (header < 40 || bytes.length < 34) return undefined;
  if (BMP_EMBEDDED_COMPRESSIONS.includes(data.getUint32(30, true))) return undefined;
  const height = data.getInt32(22, true);
  return sized(data.getInt32(18, true), height === -0x80000000 ? 0 : Math.abs(height));
}

// `bytes` is the start of the file; a header longer than that gives undefined.
export function imageSizeFromHeader(bytes: Uint8Array): ImageSize | undefined {
  try {
    if (PNG_SIGNATURE.every((byte, i) => bytes[i] === byte)) return pngSize(bytes);
    if (bytes[0] === 0xff && bytes[1] === 0xd8) return jpegSize(bytes);
    if (ascii(bytes, 0, 4) === "RIFF" && ascii(bytes, 8, 4) === "WEBP") return webpSize(bytes);
    if (ascii(bytes, 0, 2) === "BM") return bmpSize(bytes);
  } catch {
    // A length that runs past the bytes read: the decoder decides.
  }
  return undefined;
}
