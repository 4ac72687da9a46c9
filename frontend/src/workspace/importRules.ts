// Which files an import takes and in what order.

export const IMAGE_EXTENSIONS = ["png", "jpg", "jpeg", "webp", "bmp"];

// Digits compare by value (slide2 before slide10); case and accents do not count.
const nameCollator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });

export function compareFileNames(a: string, b: string): number {
  return nameCollator.compare(a, b);
}

// A sorted copy; names that compare equal keep their incoming order.
export function sortFilesByName<T extends { name: string }>(files: readonly T[]): T[] {
  return [...files].sort((a, b) => compareFileNames(a.name, b.name));
}

export function isImageFile(file: Pick<File, "name" | "type">): boolean {
  if (file.type.startsWith("image/")) return true;
  const name = file.name.toLowerCase();
  return IMAGE_EXTENSIONS.some((extension) => name.endsWith(`.${extension}`));
}

// Whether a dropped file's name ends with one of the accept list's entries. The entries are
// trimmed but compared as written; an empty list takes every file.
export function matchesAccept(name: string, accept: string | undefined): boolean {
  if (!accept) return true;
  const lowerName = name.toLowerCase();
  return accept.split(",").some((entry) => {
    const ending = entry.trim();
    return ending !== "" && lowerName.endsWith(ending);
  });
}
