import { appCacheDir, exists, mkdir, readFile, saveDialog, writeFile } from "../hostPlugins";

// Where finished presentations go: a new file in the app cache for every conversion (kept for
// good), and copies the user saves elsewhere.

export const NO_PPTX_TO_SAVE = "No PPTX to save";

// Pieces are joined with "/" whatever the cache folder's own separator; the host takes such
// mixed paths as they are.
export async function writePptxToCache(blob: Blob, now: () => number = Date.now): Promise<string> {
  const folder = `${await appCacheDir()}/pptx`;
  if (!(await exists(folder))) await mkdir(folder, { recursive: true });
  const path = `${folder}/desktop-beta-${now()}.pptx`;
  await writeFile(path, blob);
  return path;
}

// Asks where to save a copy of the cached presentation and writes it there. Gives the chosen
// path, or null when the user cancelled. The dialog has already completed the name and had the
// user confirm replacing a file, so the copy goes to exactly the path it gave.
export async function saveCopyOf(outputPath: string | null): Promise<string | null> {
  const target = await saveDialog({
    defaultPath: "slides.pptx",
    filters: [{ name: "PowerPoint", extensions: ["pptx"] }],
  });
  if (!target) return null;
  if (!outputPath) throw new Error(NO_PPTX_TO_SAVE);
  await writeFile(target, await readFile(outputPath));
  return target;
}

// The last component of a path, after a forward slash or a backslash.
export function fileNameOf(path: string): string {
  return path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
}
