// Reading picked files through the web page's file reader.

export function readFileAsDataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    const unreadable = () => new Error(`Unable to read ${file.name}`);
    reader.onload = () => {
      if (typeof reader.result === "string") resolve(reader.result);
      else reject(unreadable());
    };
    // The reader's own error says more than our fallback, so it is passed on when there is one.
    reader.onerror = () => reject(reader.error ?? unreadable());
    reader.onabort = () => reject(unreadable());
    reader.readAsDataURL(file);
  });
}

// The file's own bytes as base64, without the data URL's media type in front.
export async function readFileAsBase64(file: File): Promise<string> {
  const dataUrl = await readFileAsDataUrl(file);
  const comma = dataUrl.indexOf(",");
  return comma < 0 ? "" : dataUrl.slice(comma + 1);
}
