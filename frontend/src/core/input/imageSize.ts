import type { ImageSize } from "../types";

export const IMAGE_SIZE_UNREADABLE = "Unable to inspect image size";

// The natural size of the decoded picture, its orientation applied. The decoded pixels are let
// go at once: measuring a deck of large pictures holds one of them at a time.
export async function loadImageSize(picture: Blob): Promise<ImageSize> {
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
