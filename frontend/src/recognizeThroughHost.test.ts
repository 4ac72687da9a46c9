import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installBrowserFakes } from "../tests/support/browserFakes";
import { installFakeHost, removeFakeHost } from "../tests/support/fakeHost";
import { pngFile } from "../tests/support/png";
import { convertToPresentation } from "./core/conversionDriver";
import { recognizeThroughHost } from "./recognizeThroughHost";

beforeEach(installBrowserFakes);
afterEach(() => {
  vi.unstubAllGlobals();
  removeFakeHost();
});

describe("recognizeThroughHost", () => {
  it("goes through the host's local_ocr_recognize command", async () => {
    const invoke = vi.fn(async () => ({ status: "ok" }));
    installFakeHost({ invoke });
    await convertToPresentation([pngFile("a.png", 4, 3)], "standard", recognizeThroughHost);
    expect(invoke).toHaveBeenCalledWith(
      "local_ocr_recognize",
      expect.objectContaining({ filename: "a.png", erasureMode: "standard" }),
    );
  });

  it("fails the conversion with an Error carrying the host's text unchanged", async () => {
    installFakeHost({ invoke: () => Promise.reject("Local OCR request failed: connection refused") });
    await expect(convertToPresentation([pngFile("a.png", 4, 3)], "standard", recognizeThroughHost)).rejects.toThrow(
      new Error("Local OCR request failed: connection refused"),
    );
  });
});
