import { vi } from "vitest";
import { pngSize } from "./png";

// Stand-ins for the web page's file reader and image element, enough for the conversion core to
// run under Node: the reader produces real data URLs and the image decodes PNG headers only.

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

class FakeImage {
  naturalWidth = 0;
  naturalHeight = 0;
  width = 0;
  height = 0;
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;

  set src(dataUrl: string) {
    const size = pngSize(Buffer.from(dataUrl.slice(dataUrl.indexOf(",") + 1), "base64"));
    setTimeout(() => {
      if (!size) return this.onerror?.();
      this.naturalWidth = this.width = size.width;
      this.naturalHeight = this.height = size.height;
      this.onload?.();
    });
  }
}

export function installBrowserFakes(): void {
  vi.stubGlobal("FileReader", FakeFileReader);
  vi.stubGlobal("Image", FakeImage);
}

// A file whose content cannot be read, failing the way the named error says.
export function unreadableFile(name: string, error: Error): File {
  const file = new File(["x"], name, { type: "image/png" });
  Object.defineProperty(file, "arrayBuffer", { value: () => Promise.reject(error) });
  return file;
}
