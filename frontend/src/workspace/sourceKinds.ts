import type { SourceKind } from "../hostApi";

// The route's source kind: exactly "images" or "pdf", letter case included.
export function parseSourceKind(source: string | undefined): SourceKind | null {
  return source === "images" || source === "pdf" ? source : null;
}
