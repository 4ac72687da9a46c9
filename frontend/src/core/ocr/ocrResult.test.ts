import { describe, expect, it } from "vitest";
import { ocrLine } from "../../../tests/support/lineItems";
import type { OcrPage } from "../types";
import { erasedBackgroundOf, isUsableOcrResult, pageSourceSize, placedLines } from "./ocrResult";

describe("isUsableOcrResult", () => {
  it.each([
    [{ status: "ok" }, true],
    [{ status: "ok", pages: [] }, true],
    [{ status: "OK" }, false],
    [{ status: true }, false],
    [{ pages: [] }, false],
    [["ok"], false],
    ["ok", false],
    [null, false],
  ])("%j is usable: %s", (answer, expected) => {
    expect(isUsableOcrResult(answer)).toBe(expected);
  });
});

describe("page reading", () => {
  it("falls back to the image's own size per dimension", () => {
    const natural = { width: 800, height: 600 };
    expect(pageSourceSize({ height: 1080 }, natural)).toEqual({ width: 800, height: 1080 });
    expect(pageSourceSize({ width: 0, height: null }, natural)).toEqual(natural);
    expect(pageSourceSize(undefined, natural)).toEqual(natural);
  });

  it.each([
    ["data:image/png;base64,AAAA", "png"],
    ["DATA:IMAGE/PNG;BASE64,AAAA", "png"],
    ["data:image/JPEG;base64,AAAA", "jpeg"],
    ["data:image/jpg;base64,AAAA", "jpg"],
    ["data:image/webp;base64,AAAA", "webp"],
    ["data:;base64,AAAA", "png"],
    ["data:image/GIF;base64,AAAA", "gif"],
    ["data:image/svg+xml;base64,AAAA", "svg+xml"],
    ["data:image/vnd.microsoft.icon;base64,AAAA", "vnd.microsoft.icon"],
    ["data:image/x-icon;base64,AAAA", "x-icon"],
    ["data:image/;base64,AAAA", undefined],
    ["data:image/x_icon;base64,AAAA", undefined],
    ["data:image/svg xml;base64,AAAA", undefined],
    ["data:image/png,AAAA", undefined],
    ["", undefined],
    [undefined, undefined],
  ])("places a picture for %j of type %s", (background, type) => {
    expect(erasedBackgroundOf({ erasedBackground: background })?.type).toBe(type);
  });
});

describe("placedLines", () => {
  it("places lines with text and a confidence of at least 0.25, in the server's order", () => {
    const lines = [
      ocrLine("kept", 0, 0, 10, 10, { confidence: 0.25 }),
      ocrLine("low", 0, 0, 10, 10, { confidence: 0.2499 }),
      ocrLine("none", 0, 0, 10, 10, { confidence: undefined }),
      ocrLine(" \u3000\t", 0, 0, 1000, 1000),
      ocrLine("also kept", 0, 0, 10, 10, { confidence: 1 }),
    ];
    expect(placedLines({ lines }, "a.png").map((line) => line.content)).toEqual(["kept", "also kept"]);
    expect(placedLines({}, "a.png")).toEqual([]);
  });

  it.each([
    [
      "content that is not text",
      { content: 5, confidence: 0.9, boundingBox: { x: 0, y: 0, width: 1, height: 1 } },
      "line 2 has no text content",
    ],
    ["no boundingBox", { content: "x", confidence: 0.9 }, "line 2 has no boundingBox"],
    [
      "a box value that is missing",
      { content: "x", confidence: 0.9, boundingBox: { x: 0, y: 0, width: 1 } },
      "line 2 has a boundingBox whose height is not a number",
    ],
    [
      "a box value that is text",
      { content: "x", confidence: 0.9, boundingBox: { x: "12", y: 0, width: 1, height: 1 } },
      "line 2 has a boundingBox whose x is not a number",
    ],
    [
      "a run without text",
      {
        content: "x",
        confidence: 0.9,
        boundingBox: { x: 0, y: 0, width: 1, height: 1 },
        runs: [{ text: "x" }, { color: "#fff000" }],
      },
      "line 2 has a run 2 without text",
    ],
  ])("fails on a placed line with %s", (_label, broken, problem) => {
    const page = { lines: [ocrLine("fine", 0, 0, 1, 1), broken] } as unknown as OcrPage;
    expect(() => placedLines(page, "scan.png")).toThrow(`The OCR result for scan.png is unusable: ${problem}`);
  });

  it("does not require a box of a line that is not placed", () => {
    const page = { lines: [{ content: "faint", confidence: 0.1 }, { content: "  " }] } as unknown as OcrPage;
    expect(placedLines(page, "scan.png")).toEqual([]);
  });
});
