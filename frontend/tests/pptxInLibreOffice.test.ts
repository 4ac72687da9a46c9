import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { convertToPresentation } from "../src/core/conversionDriver";
import type { OcrResult } from "../src/core/types";
import { installBrowserFakes } from "./support/browserFakes";
import { pdfPageTexts, pptxToPdf } from "./support/libreOffice";
import { ocrLine } from "./support/lineItems";
import { pngFile } from "./support/png";
import { pptxPackageProblems } from "./support/pptxPackageCheck";

beforeEach(installBrowserFakes);
afterEach(() => vi.unstubAllGlobals());

it("a deck of three pictures opens in LibreOffice as three pages, each with its slide's text", async () => {
  const texts = ["Quarterly results", "Revenue grew in every region", "Questions and next steps"];
  const answers: OcrResult[] = texts.map((text) => ({
    status: "ok",
    pages: [{ width: 960, height: 540, lines: [ocrLine(text, 60, 200, 720, 60)] }],
  }));
  const files = texts.map((_, index) => pngFile(`slide-${index + 1}.png`, 960, 540));
  let next = 0;
  const converted = await convertToPresentation(
    files,
    "standard",
    async () => answers[next++],
    () => {},
  );
  const pptx = new Uint8Array(await converted.blob.arrayBuffer());
  expect(await pptxPackageProblems(pptx)).toEqual([]);

  expect(await pdfPageTexts(await pptxToPdf(pptx))).toEqual(texts);
}, 180_000);
