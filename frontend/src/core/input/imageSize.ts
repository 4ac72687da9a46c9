import type { ImageSize } from "../types";

export const IMAGE_SIZE_UNREADABLE = "Unable to inspect image size";

// Decodes the picture in an image element; a dimension whose natural size is 0 falls back to the
// element's own size.
export function loadImageSize(dataUrl: string): Promise<ImageSize> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => {
      resolve({
        width: image.naturalWidth || image.width,
        height: image.naturalHeight || image.height,
      });
    };
    image.onerror = () => reject(new Error(IMAGE_SIZE_UNREADABLE));
    image.src = dataUrl;
  });
}
