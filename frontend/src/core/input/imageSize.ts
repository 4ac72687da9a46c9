import type { ImageSize } from "../types";
import { imageSizeFromHeader } from "./imageHeader";

export const IMAGE_SIZE_UNREADABLE = "Unable to inspect image size";

// Enough of a file for the headers of every picture the header reader knows, Exif and colour
// profiles in front of a JPEG's frame included.
const HEADER_BYTES = 256 * 1024;

// The natural size of the picture, its orientation applied. Most pictures state it in their
// header, which is read without decoding the picture: decoding a deck of large pictures costs
// the web view far more memory and time than their files. Any other picture is decoded, and its
// pixels are let go at once, so measuring holds one of them at a time.
export async function loadImageSize(picture: Blob): Promise<ImageSize> {
  const header = await picture
    .slice(0, HEADER_BYTES)
    .arrayBuffer()
    .then((bytes) => imageSizeFromHeader(new Uint8Array(bytes)))
    .catch(() => undefined);
  if (header) return header;
  let bitmap: ImageBitmap;
  try {
    bitmap = await createImageBitmap(picture);
  } catch {
    throw new Error(IMAGE_SIZE_UNREADABLE);
  }
  const size = { width: bitmap.width, height: bitmap.height };
  bitmap.close();
  return size;
}
