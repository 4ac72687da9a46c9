import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installBrowserFakes, unreadableFile } from "../../tests/support/browserFakes";
import { makePng, pngFile } from "../../tests/support/png";
import { pptxPackageProblems } from "../../tests/support/pptxPackageCheck";
import { convertToPresentation, recognizeFile } from "./conversionDriver";
import type { ConversionProgress, RecognizeArgs } from "./types";

beforeEach(installBrowserFakes);
afterEach(() => vi.unstubAllGlobals());

function recorder(answer: (args: RecognizeArgs) => unknown = () => ({ status: "ok", pages: [] })) {
  const calls: RecognizeArgs[] = [];
  const recognize = async (args: RecognizeArgs) => {
    calls.push(args);
    return answer(args);
  };
  return { calls, recognize };
}

describe("recognizeFile", () => {
  it("sends the file's own bytes as base64 with its name and the erasure mode", async () => {
    const { calls, recognize } = recorder();
    await recognizeFile(pngFile("Deck_page_001.png", 4, 3), "precise", recognize);
    expect(calls).toHaveLength(1);
    expect(Object.keys(calls[0])).toEqual(["file", "filename", "erasureMode"]);
    expect(calls[0]).toEqual({
      file: Buffer.from(makePng(4, 3)).toString("base64"),
      filename: "Deck_page_001.png",
      erasureMode: "precise",
    });
  });

  it.each([[{ status: "OK" }], [{ status: true }], [{ pages: [] }], [null], ["ok"]])(
    "refuses the answer %j",
    async (answer) => {
      const { recognize } = recorder(() => answer);
      await expect(recognizeFile(pngFile("a.png", 4, 3), "standard", recognize)).rejects.toThrow(
        "Local OCR did not return a usable result",
      );
    },
  );
});

describe("convertToPresentation", () => {
  it("reports ocr, prepare, merge and done for one file and hands back the answers as received", async () => {
    const answer = { status: "ok", pages: [{ lines: [] }], engine: { extra: true } };
    const { recognize } = recorder(() => answer);
    const seen: ConversionProgress[] = [];
    const converted = await convertToPresentation([pngFile("a.png", 64, 48)], "standard", recognize, (p) =>
      seen.push(p),
    );
    expect(seen).toEqual([
      { phase: "ocr", message: "Recognizing text 1/1", current: 1, total: 1 },
      { phase: "prepare", message: "Preparing files 1/1", current: 1, total: 1 },
      { phase: "merge", message: "Restoring PowerPoint 1/1", current: 1, total: 1 },
      { phase: "done", message: "PowerPoint is ready", current: 1, total: 1 },
    ]);
    expect(converted.totalSlides).toBe(1);
    expect(converted.ocrResults).toHaveLength(1);
    expect(converted.ocrResults[0]).toBe(answer);
    expect(converted.erasureFallbacks).toEqual([]);
    expect(converted.blob.size).toBeGreaterThan(0);
    expect(await pptxPackageProblems(new Uint8Array(await converted.blob.arrayBuffer()))).toEqual([]);
  });

  it("hands on why each slide that was to be erased precisely was not, in file order", async () => {
    const pages = [{ erasureFallback: "no eraser model" }, { lines: [] }, { erasureFallback: "out of memory" }];
    let call = 0;
    const { recognize } = recorder(() => ({ status: "ok", pages: [pages[call++]] }));
    const files = ["1.png", "2.png", "3.png"].map((name) => pngFile(name, 8, 6));
    const converted = await convertToPresentation(files, "precise", recognize);
    expect(converted.erasureFallbacks).toEqual(["no eraser model", "out of memory"]);
  });

  it("recognises one file at a time, in order", async () => {
    let outstanding = 0;
    const order: string[] = [];
    const recognize = async (args: RecognizeArgs) => {
      expect(outstanding).toBe(0);
      outstanding++;
      await new Promise((resolve) => setTimeout(resolve, 5));
      order.push(args.filename);
      outstanding--;
      return { status: "ok" };
    };
    const files = ["1.png", "2.png", "3.png"].map((name) => pngFile(name, 8, 6));
    await convertToPresentation(files, "standard", recognize);
    expect(order).toEqual(["1.png", "2.png", "3.png"]);
  });

  it("fails with nothing sent or reported for an empty list", async () => {
    const { calls, recognize } = recorder();
    const seen: ConversionProgress[] = [];
    await expect(convertToPresentation([], "standard", recognize, (p) => seen.push(p))).rejects.toThrow(
      "Choose at least one image",
    );
    expect(calls).toEqual([]);
    expect(seen).toEqual([]);
  });

  it("stops at the first failed recognition and passes its Error on unchanged", async () => {
    const failure = new Error("Local OCR request failed: connection refused");
    const { calls, recognize } = recorder((args) => {
      if (args.filename === "2.png") throw failure;
      return { status: "ok" };
    });
    const seen: ConversionProgress[] = [];
    const files = [
      pngFile("1.png", 8, 6),
      pngFile("2.png", 8, 6),
      unreadableFile("3.png", new Error("third file was read")),
    ];
    await expect(convertToPresentation(files, "standard", recognize, (p) => seen.push(p))).rejects.toBe(failure);
    expect(calls.map((c) => c.filename)).toEqual(["1.png", "2.png"]);
    expect(seen.at(-1)).toEqual({ phase: "ocr", message: "Recognizing text 2/3", current: 2, total: 3 });
  });

  it("ends the conversion when an answer is unusable, before composing", async () => {
    const { recognize } = recorder(() => ({ status: "error" }));
    const seen: ConversionProgress[] = [];
    await expect(
      convertToPresentation([pngFile("1.png", 8, 6)], "standard", recognize, (p) => seen.push(p)),
    ).rejects.toThrow("Local OCR did not return a usable result");
    expect(seen.map((p) => p.phase)).toEqual(["ocr"]);
  });
});
