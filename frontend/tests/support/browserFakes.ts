import { vi } from "vitest";
import { pngSize } from "./png";

// Stand-ins for the web page's file reader and picture decoder, enough for the conversion core to
// run under Node: the reader produces real data URLs and the decoder reads PNG headers only.

class FakeFileReader {
  result: string | null = null;
  error: Error | null = null;
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  onabort: (() => void) | null = null;

  readAsDataURL(blob: Blob): void {
    blob.arrayBuffer().then(
      (buffer) => {
        const type = blob.type || "application/octet-stream";
        this.result = `data:${type};base64,${Buffer.from(buffer).toString("base64")}`;
        this.onload?.();
      },
      (reason: unknown) => {
        this.error = reason instanceof Error ? reason : new Error(String(reason));
        this.onerror?.();
      },
    );
  }
}

// Decodes PNG headers only.
async function fakeCreateImageBitmap(picture: Blob): Promise<Pick<ImageBitmap, "width" | "height" | "close">> {
  const size = pngSize(new Uint8Array(await picture.arrayBuffer()));
  if (!size) throw new DOMException("The source image could not be decoded.", "InvalidStateError");
  return { ...size, close: () => undefined };
}

export function installBrowserFakes(): void {
  vi.stubGlobal("FileReader", FakeFileReader);
  vi.stubGlobal("createImageBitmap", fakeCreateImageBitmap);
}

// A file whose content cannot be read, failing the way the named error says.
export function unreadableFile(name: string, error: Error): File {
  const file = new File(["x"], name, { type: "image/png" });
  Object.defineProperty(file, "arrayBuffer", { value: () => Promise.reject(error) });
  return file;
}
