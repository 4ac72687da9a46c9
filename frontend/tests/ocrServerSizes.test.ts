import { spawnSync } from "node:child_process";
import { existsSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import type { OcrResult } from "../src/core/types";
import { buildRows, type LineItem } from "../src/core/layout/rows";
import { chooseSlideSize } from "../src/core/layout/slideSize";
import { layoutTextBox } from "../src/core/layout/textBoxGeometry";

// The OCR server's boxes put through the real slide geometry: a line drawn at a known size must
// come back on the slide at that size, and lines keep their own rows.

interface DrawnResult {
  result: OcrResult;
  drawn: { content: string; sizePx: number }[];
}

const script = fileURLToPath(new URL("../../sidecar/tests/drawn_result.py", import.meta.url));
// Debian's interpreter, which has the imaging packages that scripts/setup.sh installs.
const python = existsSync("/usr/bin/python3") ? "/usr/bin/python3" : "python3";

function drawnResult(): DrawnResult {
  const run = spawnSync(python, [script], { encoding: "utf8", maxBuffer: 64 * 1024 * 1024 });
  if (run.status !== 0) throw new Error(`drawn_result.py failed: ${run.stderr}`);
  return JSON.parse(run.stdout) as DrawnResult;
}

describe("OCR server box heights through the slide geometry", () => {
  const { result, drawn } = drawnResult();
  const page = result.pages![0];
  const source = { width: page.width!, height: page.height! };
  const slide = chooseSlideSize(source);
  const items: LineItem[] = page.lines!.map((line) => {
    const geometry = layoutTextBox(line.boundingBox, source, slide, line.content);
    return { line, ...geometry, normalizedFontSize: geometry.fontSize };
  });
  const itemOf = (content: string) => items.find((item) => item.line.content === content)!;

  it.each(drawn)("$content is set at the size it was drawn at", ({ content, sizePx }) => {
    const drawnPoints = (sizePx * slide.height * 72) / source.height;
    expect(Math.abs(itemOf(content).fontSize / drawnPoints - 1)).toBeLessThanOrEqual(0.1);
  });

  it("gives the items of a list one size and a row each", () => {
    const list = ["Revenue grew strongly", "Margins are up", "new accounts"].map((content) => itemOf(content).fontSize);
    expect(Math.max(...list) / Math.min(...list)).toBeLessThanOrEqual(1.03);
    expect(buildRows(items)).toHaveLength(drawn.length);
  });
});
