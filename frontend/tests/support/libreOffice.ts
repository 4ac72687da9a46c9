import { execFile } from "node:child_process";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { promisify } from "node:util";
import { getDocument } from "pdfjs-dist/legacy/build/pdf.mjs";

// Office's view of a written deck, through LibreOffice (Debian's libreoffice-impress) headless.

const run = promisify(execFile);

// The deck converted to PDF, one page per slide. LibreOffice runs in a profile of its own, so it
// neither joins a LibreOffice the user has open nor leaves anything in the user's profile.
export async function pptxToPdf(pptx: Uint8Array): Promise<Uint8Array> {
  const folder = await mkdtemp(join(tmpdir(), "vellumorix-soffice-"));
  try {
    await writeFile(join(folder, "deck.pptx"), pptx);
    await run(
      "soffice",
      [
        `-env:UserInstallation=${pathToFileURL(join(folder, "profile")).href}`,
        "--headless",
        "--norestore",
        "--convert-to",
        "pdf",
        "--outdir",
        folder,
        join(folder, "deck.pptx"),
      ],
      { timeout: 120_000 },
    );
    return new Uint8Array(await readFile(join(folder, "deck.pdf")));
  } finally {
    await rm(folder, { recursive: true, force: true });
  }
}

// The text of each page of the PDF, its pieces joined by single spaces.
export async function pdfPageTexts(pdf: Uint8Array): Promise<string[]> {
  const document = await getDocument({ data: pdf, useSystemFonts: false }).promise;
  try {
    const texts: string[] = [];
    for (let number = 1; number <= document.numPages; number++) {
      const content = await (await document.getPage(number)).getTextContent();
      const pieces = content.items.map((item) => ("str" in item ? item.str : "")).filter((s) => s.trim() !== "");
      texts.push(pieces.join(" ").replace(/\s+/g, " ").trim());
    }
    return texts;
  } finally {
    await document.destroy();
  }
}
