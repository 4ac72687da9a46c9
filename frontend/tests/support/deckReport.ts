import { readFile } from "node:fs/promises";
import { pdfPageTexts, pptxToPdf } from "./libreOffice";
import { pptxPackageProblems } from "./pptxPackageCheck";
import { openPptx, textsOf } from "./pptxReader";

// A written deck as the real-window tests check it, printed as JSON for a test in another language:
// the package check's problems, each slide's texts in order, and the text of each page LibreOffice
// makes of it. Run it bundled (esbuild) with node: node deckReport.mjs <deck.pptx>.

async function report(path: string) {
  const bytes = new Uint8Array(await readFile(path));
  const deck = await openPptx(new Blob([bytes]));
  const slideNames = deck.names
    .filter((name) => /^ppt\/slides\/slide\d+\.xml$/.test(name))
    .sort((a, b) => Number(/\d+/.exec(a)![0]) - Number(/\d+/.exec(b)![0]));
  const slides: string[][] = [];
  for (const name of slideNames) slides.push(textsOf(await deck.text(name)));
  return {
    problems: await pptxPackageProblems(bytes),
    slides,
    pdfPages: await pdfPageTexts(await pptxToPdf(bytes)),
  };
}

report(process.argv[2]).then(
  (result) => process.stdout.write(JSON.stringify(result)),
  (error: unknown) => {
    process.stderr.write(`${String(error)}\n`);
    process.exit(1);
  },
);
