import { readdirSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";

// The PDF renderer's files that the app serves as they are, by the address the page asks for:
// its module and worker (loaded on demand, never bundled), its predefined character maps and
// the standard fonts' outlines, each folder with its licence files.

const require = createRequire(import.meta.url);
const packageRoot = dirname(require.resolve("pdfjs-dist/package.json"));

export const PDF_RENDERER_FOLDERS = ["cmaps", "standard_fonts"] as const;

export function pdfRendererFiles(): Record<string, string> {
  const files: Record<string, string> = {
    "/pdf.min.mjs": join(packageRoot, "build/pdf.min.mjs"),
    "/pdf.worker.min.mjs": join(packageRoot, "build/pdf.worker.min.mjs"),
  };
  for (const folder of PDF_RENDERER_FOLDERS) {
    for (const name of readdirSync(join(packageRoot, folder))) {
      files[`/${folder}/${name}`] = join(packageRoot, folder, name);
    }
  }
  return files;
}
